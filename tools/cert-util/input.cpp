#include "input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "diagnostics.h"
#include "unique_fd.h"

namespace tool {

const char *file_type_name(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a directory";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    default:
        return "of an unknown kind";
    }
}

std::string not_regular(const std::string &shown, mode_t mode) {
    return "'" + shown + "' is not a regular file: it is " + file_type_name(mode);
}

bool read_descriptor(int fd, const std::string &shown, std::size_t limit, std::string &bytes, std::string &why) {
    bytes.clear();
    char buffer[4096];
    // One byte past the limit is enough to know that the input is too large.
    while (bytes.size() <= limit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read '" + shown + "': " + g_strerror(errno);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.size() > limit) {
        why = "'" + shown + "' is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

bool read_input(const char *path, std::size_t limit, std::string &bytes, std::string &why) {
    // Standard input is whatever the caller made it, a pipe included, and
    // not the tool's to close.
    if (std::strcmp(path, "-") == 0) return read_descriptor(STDIN_FILENO, path, limit, bytes, why);
    struct stat st {};
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        why = not_regular(path, st.st_mode);
        return false;
    }
    // Without O_NONBLOCK, a FIFO put there since the look above would hold
    // the open until a writer came; fstat then tells what was opened.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        why = std::string("cannot open '") + path + "': " + g_strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = not_regular(path, st.st_mode);
        return false;
    }
    return read_descriptor(fd.get(), path, limit, bytes, why);
}

bool read_store_file(const std::string &path, std::size_t limit, std::string &bytes, std::string &why) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd && errno == ELOOP) return refuse(why, not_regular(path, S_IFLNK));
    if (!fd || ::fstat(fd.get(), &st) != 0) return refuse(why, "cannot open '" + path + "': " + g_strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(why, not_regular(path, st.st_mode));
    return read_descriptor(fd.get(), path, limit, bytes, why);
}

}  // namespace tool
