// Stored names are the id itself when it consists only of ASCII letters,
// digits, "-", "_" and ".", so that the store files stay readable. Every
// other byte is written as "%" and two upper-case hex digits. Such names use
// only bytes that the key-file format keeps unchanged in key and group names.
// Two ids need a form of their own: the empty id is "%", and "Encoding",
// which the key-file parser would take for its encoding header, starts with
// an escaped "E". Decoding accepts only names that encoding produces.

#include "name_codec.h"

#include <cstring>
#include <string>

namespace {

constexpr char kEscape = '%';
constexpr const char kHexDigits[] = "0123456789ABCDEF";
constexpr const char kEmptyIdName[] = "%";
// The key-file parser reserves this key name in the first group.
constexpr const char kReservedName[] = "Encoding";

bool is_plain(unsigned char c) { return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.'; }

void append_escaped(std::string &out, unsigned char c) {
    out += kEscape;
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

std::string encode(const char *id) {
    if (*id == '\0') return kEmptyIdName;
    std::string out;
    out.reserve(std::strlen(id));
    bool reserved = std::strcmp(id, kReservedName) == 0;
    for (const char *p = id; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (is_plain(c) && !(reserved && p == id))
            out += static_cast<char>(c);
        else
            append_escaped(out, c);
    }
    return out;
}

int hex_value(char c) {
    const char *digit = c ? std::strchr(kHexDigits, c) : nullptr;
    return digit ? static_cast<int>(digit - kHexDigits) : -1;
}

// Reads escapes back without judging the form; false for a broken escape.
bool unescape(const char *name, std::string &out) {
    for (const char *p = name; *p; ++p) {
        if (*p != kEscape) {
            out += *p;
            continue;
        }
        int high = hex_value(p[1]);
        int low = high < 0 ? -1 : hex_value(p[2]);
        if (low < 0) return false;
        out += static_cast<char>(high << 4 | low);
        p += 2;
    }
    return true;
}

// True when the name is what encoding makes of an id of plain bytes alone,
// which is that id itself.
bool is_own_id(const char *name) {
    if (*name == '\0' || std::strcmp(name, kReservedName) == 0) return false;
    for (const char *p = name; *p; ++p)
        if (!is_plain(static_cast<unsigned char>(*p))) return false;
    return true;
}

}  // namespace

extern "C" {

gchar *name_codec_encode(const char *id) {
    g_return_val_if_fail(id != nullptr, nullptr);
    return g_strdup(encode(id).c_str());
}

gchar *name_codec_decode(const char *name) {
    g_return_val_if_fail(name != nullptr, nullptr);
    // The common name, plain bytes alone, is its own id: one look at each
    // byte instead of decoding it and encoding the result again.
    if (is_own_id(name)) return g_strdup(name);
    if (std::strcmp(name, kEmptyIdName) == 0) return g_strdup("");
    std::string id;
    // An id with a NUL byte, or a name in any form but the one encoding
    // gives (a plain byte escaped, lower-case hex), has no id.
    if (!unescape(name, id) || id.find('\0') != std::string::npos || encode(id.c_str()) != name) return nullptr;
    return g_strdup(id.c_str());
}

}  // extern "C"
