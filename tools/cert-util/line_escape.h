// Names in line-based formats (comment lines of the CA file, the lines that
// hooks read): a name may hold any byte, a line feed too, so control bytes and
// the backslash are written as C escapes; UTF-8 text stays as it is.
#pragma once

#include <string>

namespace tool {

std::string escape_for_line(const std::string &name);
std::string unescape_line(const std::string &line);

}  // namespace tool
