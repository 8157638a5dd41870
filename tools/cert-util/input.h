// Reading the user's input files.
#pragma once

#include <string>

namespace tool {

// The bytes of FILE, or of standard input for "-", refusing more than
// `limit` bytes. False, with the reason, when it cannot be read whole.
bool read_input(const char *path, std::size_t limit, std::string &bytes, std::string &why);

// The bytes of an open file, refusing more than `limit` bytes; `shown` names
// it in the reason of a failure.
bool read_descriptor(int fd, const std::string &shown, std::size_t limit, std::string &bytes, std::string &why);

}  // namespace tool
