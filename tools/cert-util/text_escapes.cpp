/*
 * Two unrelated ways to make untrusted text presentable. One walks it character by character and
 * turns whatever could disturb a terminal or mislead a reader into visible escapes of fixed width;
 * the other only repairs the encoding and leaves control characters in.
 */
#include "text_escapes.h"

#include <glib.h>

#include "handles.h"

namespace tool {
namespace {

// Characters that change how the text around them is laid out or read.
bool steers_layout(gunichar c) {
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

// Writes the lowest `digits` hex digits, highest first: 0x1b with 2 digits takes shifts 4 and 0
// and gives "\x1b". Higher bits would be lost; four digits are enough for the "u" escapes, whose
// characters all lie below 0x10000.
void append_escape(std::string &out, char kind, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const char *p = text.data(), *end = text.data() + text.size();
    while (p < end) {
        // A byte that does not start a whole UTF-8 character within the text.
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // Only one byte is consumed, so a good character right after a broken one still shows.
            append_escape(out, 'x', static_cast<unsigned char>(*p++), 2);
            continue;
        }
        const char *next = g_utf8_next_char(p);
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f)
            append_escape(out, 'x', c, 2);
        else if (g_unichar_iscntrl(c) || steers_layout(c))
            append_escape(out, 'u', c, 4);
        else
            out.append(p, next);
        p = next;
    }
    return out;
}

std::string valid_utf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    Text valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return valid.get();
}

}  // namespace tool
