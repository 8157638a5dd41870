// What tells one version of a file from another without reading it: a
// writer that replaces a file makes a new inode, one that writes in place a
// new modification time.
#pragma once

#include <ctime>
#include <string>
#include <sys/stat.h>

namespace tool {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};

    static FileStamp of(const struct stat &st);
    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
    // The stamp as text, to compare along with a finding.
    std::string text() const;
};

// The stamp of what is at `path`, a link itself and not its target; false
// when there is nothing.
bool stamp_at(const std::string &path, FileStamp &stamp);

// Whether a file was last written more than `seconds` ago.
bool older_than(const FileStamp &stamp, long seconds);

}  // namespace tool
