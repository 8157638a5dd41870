// Reading the user's input files, and the bytes of any file the tool reads.
#pragma once

#include <string>
#include <sys/types.h>

namespace tool {

// The most that is read of one input file. A file may hold many
// certificates; each one keeps to the upload limit on its own
// (input_checks.h), so this only bounds what is read.
constexpr std::size_t kLargestInputFile = 64u << 20;

// The bytes of FILE, or of standard input for "-", refusing more than
// `limit` bytes. FILE may be a link (it is the user's own), but must end at
// a regular file: a FIFO or a device is refused without a read, so that
// nothing can hold the tool in its open. False, with the reason, when it
// cannot be read whole.
bool read_input(const char *path, std::size_t limit, std::string &bytes, std::string &why);

// The bytes of a file inside the store, which group "cert" may swap: a link
// is not followed, and anything but a regular file is refused unread.
bool read_store_file(const std::string &path, std::size_t limit, std::string &bytes, std::string &why);

// The bytes of an open file, refusing more than `limit` bytes; `shown` names
// it in the reason of a failure.
bool read_descriptor(int fd, const std::string &shown, std::size_t limit, std::string &bytes, std::string &why);

// "a FIFO", "a directory" ...: what a file of this mode is, for a message.
const char *file_type_name(mode_t mode);

// The reason for refusing a file of this mode that should be a regular file.
std::string not_regular(const std::string &shown, mode_t mode);

}  // namespace tool
