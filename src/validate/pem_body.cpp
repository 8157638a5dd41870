// The body of a PEM block as one line of base64. Only the GLib allocator is
// used: nothing here logs or touches the error state.

#include <cstring>

#include "cert_util.h"
#include "common/glib_ptr.h"

using namespace cert_util;

extern "C" {

char *cert_util_remove_character(const char *string, char character) noexcept {
    g_return_val_if_fail(string != nullptr, nullptr);

    auto *out = static_cast<char *>(g_malloc0(std::strlen(string) + 1));
    char *end = out;
    for (const char *p = string; *p != '\0'; ++p)
        if (*p != character) *end++ = *p;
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
