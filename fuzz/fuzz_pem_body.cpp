// PEM body extraction and character removal on arbitrary text and markers.
//
// Input: TEXT [NUL BEGIN-MARKER [NUL END-MARKER]]; absent markers are the
// certificate markers. The character removed is a space, a line feed and
// the input's first byte in turn.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "cert_util.h"
#include "fuzz_support.h"

namespace {

constexpr const char kBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr const char kEnd[] = "-----END CERTIFICATE-----";

struct Freed {
    void operator()(char *p) const { g_free(p); }
};
using Result = std::unique_ptr<char, Freed>;

std::string without(std::string text, char character) {
    if (character == '\0') return text;
    text.erase(std::remove(text.begin(), text.end(), character), text.end());
    return text;
}

// The result keeps every other byte, in order, and nothing else.
void check_remove_character(const std::string &text, char character) {
    fuzz::ExactString input(text);
    Result out(cert_util_remove_character(input.get(), character));
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(out.get() != input.get());
    FUZZ_CHECK(character == '\0' || std::strchr(out.get(), character) == nullptr);
    FUZZ_CHECK(out.get() == without(input.get(), character));
}

// The body is what stands between the first begin marker and the first end
// marker found from there, without spaces and line feeds; no body when a
// marker is missing or the end marker starts inside the begin marker.
void check_pem_body(const std::string &text, const std::string &begin, const std::string &end) {
    fuzz::ExactString t(text), b(begin), e(end);
    Result out(cert_util_remove_pem_headers(t.get(), b.get(), e.get()));

    const std::string plain_text = t.get(), plain_begin = b.get(), plain_end = e.get();
    std::size_t at = plain_text.find(plain_begin);
    std::size_t stop = at == std::string::npos ? std::string::npos : plain_text.find(plain_end, at);
    std::size_t body = at + plain_begin.size();
    if (stop == std::string::npos || stop < body) {
        FUZZ_CHECK(out == nullptr);
        return;
    }
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(std::strpbrk(out.get(), " \n") == nullptr);
    FUZZ_CHECK(out.get() == without(without(plain_text.substr(body, stop - body), ' '), '\n'));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet_library_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto fields = fuzz::split_fields(data, size, 3);
    const std::string &text = fields[0];
    const std::string begin = fields.size() > 1 ? fields[1] : kBegin;
    const std::string end = fields.size() > 2 ? fields[2] : kEnd;

    for (char character : {' ', '\n', size > 0 ? static_cast<char>(data[0]) : 'A'})
        check_remove_character(text, character);
    check_pem_body(text, begin, end);
    return 0;
}
