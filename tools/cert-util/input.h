// Reading the user's input files.
#pragma once

#include <string>

namespace tool {

// The bytes of FILE, or of standard input for "-", refusing more than
// `limit` bytes. False, with the reason, when it cannot be read whole.
bool read_input(const char *path, std::size_t limit, std::string &bytes, std::string &why);

// The bytes of a file inside the store, which group "cert" may swap: a link
// is not followed, and anything but a regular file is refused unread (a FIFO
// without waiting for a writer).
bool read_store_file(const std::string &path, std::size_t limit, std::string &bytes, std::string &why);

}  // namespace tool
