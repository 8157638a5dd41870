// Writing to a descriptor whole, and listing a folder by its descriptor.
#pragma once

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "unique_fd.h"

namespace tool {

// Writes all of `text`, going on after a signal; errno tells a failure.
inline bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The names in the folder `dir`, "." and ".." left out; empty when it cannot
// be read. `dir` itself is left as it is.
inline std::vector<std::string> names_in_folder(int dir) {
    std::vector<std::string> names;
    // The listing reads from a descriptor of its own, which closedir closes.
    UniqueFd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return names;
    DIR *listing = ::fdopendir(fd.get());
    if (!listing) return names;
    static_cast<void>(fd.release());
    while (const struct dirent *entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(listing);
    return names;
}

}  // namespace tool
