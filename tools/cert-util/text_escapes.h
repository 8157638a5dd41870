// Text from the store or from a certificate as the tool shows it. Ids come
// from an index that a group may write and names from certificates that
// anyone may make: raw, their control characters could clear or retitle the
// operator's terminal, and a right-to-left override could make one name
// read as another.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// For people: control characters and bytes that are not UTF-8 as "\xHH"
// ("\x1b"), C1 controls, the bidirectional formatting characters and the
// line and paragraph separators as "\uHHHH" ("\u202e"), and "\" as "\\", so
// that an escape in the text cannot pass for one made here. Everything else
// as it is.
std::string escaped(std::string_view text);

// For JSON, which must be UTF-8 (control characters are the encoder's
// business): bytes that are not UTF-8 become U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace tool
