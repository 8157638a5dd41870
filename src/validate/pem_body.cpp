// The body of a PEM block as one line of base64. Only the GLib allocator is
// used: nothing here logs or touches the error state.

#include <cstring>

#include "cert_util.h"
#include "handles/glib_ptr.h"

using namespace cert_util;

extern "C" {

char *cert_util_remove_character(const char *string, char character) noexcept {
    g_return_val_if_fail(string != nullptr, nullptr);

    const std::size_t length = std::strlen(string);
    auto *out = static_cast<char *>(g_malloc0(length + 1));
    // Copied run by run between the occurrences, so that a text with few of
    // them (a PEM body has a line feed every 64 bytes) costs little more
    // than one copy. The NUL character is never found before the end.
    char *end = out;
    const char *p = string;
    const char *stop = string + length;
    while (p < stop) {
        const auto *hit = static_cast<const char *>(std::memchr(p, character, static_cast<std::size_t>(stop - p)));
        const char *run_end = hit ? hit : stop;
        std::memcpy(end, p, static_cast<std::size_t>(run_end - p));
        end += run_end - p;
        p = hit ? hit + 1 : stop;
    }
    return out;  // zero-filled, so already terminated
}

char *cert_util_remove_pem_headers(const char *text, const char *begin_marker, const char *end_marker) noexcept {
    g_return_val_if_fail(text != nullptr, nullptr);
    g_return_val_if_fail(begin_marker != nullptr, nullptr);
    g_return_val_if_fail(end_marker != nullptr, nullptr);

    const char *begin = std::strstr(text, begin_marker);
    if (begin == nullptr) return nullptr;
    // Searched from the begin marker itself, so the end marker may be found
    // inside it (equal or overlapping markers); there is no body then.
    const char *end = std::strstr(begin, end_marker);
    if (end == nullptr) return nullptr;
    const char *body = begin + std::strlen(begin_marker);
    if (end < body) return nullptr;

    Text raw(g_strndup(body, static_cast<gsize>(end - body)));
    Text without_spaces(cert_util_remove_character(raw.get(), ' '));
    return cert_util_remove_character(without_spaces.get(), '\n');
}

}  // extern "C"
