// Reading the user's input files.
#pragma once

#include <string>

namespace tool {

// The most that is read of one input file. A file may hold many
// certificates; each one keeps to the upload limit on its own
// (input_checks.h), so this only bounds what is read.
constexpr std::size_t kLargestInputFile = 64u << 20;

// The bytes of FILE, or of standard input for "-", refusing more than
// `limit` bytes. False, with the reason, when it cannot be read whole.
bool read_input(const char *path, std::size_t limit, std::string &bytes, std::string &why);

}  // namespace tool
