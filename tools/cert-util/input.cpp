#include "input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include "unique_fd.h"

namespace tool {

bool read_input(const char *path, std::size_t limit, std::string &bytes, std::string &why) {
    bool from_stdin = std::strcmp(path, "-") == 0;
    // Standard input stays open: it is not the tool's to close.
    UniqueFd opened(from_stdin ? -1 : ::open(path, O_RDONLY | O_CLOEXEC));
    int fd = from_stdin ? STDIN_FILENO : opened.get();
    if (fd < 0) {
        why = std::string("cannot open '") + path + "': " + g_strerror(errno);
        return false;
    }
    return read_descriptor(fd, path, limit, bytes, why);
}

bool read_descriptor(int fd, const std::string &shown, std::size_t limit, std::string &bytes, std::string &why) {
    bytes.clear();
    char buffer[4096];
    bool ok = true;
    // One byte past the limit is enough to know that the input is too large.
    while (bytes.size() <= limit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read '" + shown + "': " + g_strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (ok && bytes.size() > limit) {
        why = "'" + shown + "' is larger than " + std::to_string(limit) + " bytes";
        ok = false;
    }
    return ok;
}

}  // namespace tool
