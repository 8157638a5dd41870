#include "line_escape.h"

#include <glib.h>

#include "handles.h"

namespace tool {
namespace {

// What g_strescape() leaves alone beyond printable ASCII: the double quote
// and every byte of a multi-byte UTF-8 character.
const char *kept_bytes() {
    static const std::string kept = [] {
        std::string bytes = "\"";
        for (int byte = 0x80; byte <= 0xff; ++byte) bytes += static_cast<char>(byte);
        return bytes;
    }();
    return kept.c_str();
}

}  // namespace

std::string escape_for_line(const std::string &name) {
    Text escaped(g_strescape(name.c_str(), kept_bytes()));
    return escaped.get();
}

std::string unescape_line(const std::string &line) {
    Text plain(g_strcompress(line.c_str()));
    return plain.get();
}

}  // namespace tool
