/*
 * Turns the result of a stat call into a value that can be compared or printed, so that a change
 * or the age of a file is judged without opening it.
 */
#include "file_stamp.h"

namespace tool {

FileStamp FileStamp::of(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

bool FileStamp::operator==(const FileStamp &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::string FileStamp::text() const {
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(size) + ":" +
           std::to_string(modified.tv_sec) + "." + std::to_string(modified.tv_nsec);
}

// On failure `stamp` keeps what it held.
bool stamp_at(const std::string &path, FileStamp &stamp) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    stamp = FileStamp::of(st);
    return true;
}

// Whole seconds only: with `seconds` 60, a difference of 60 is not older, 61 is.
bool older_than(const FileStamp &stamp, long seconds) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - stamp.modified.tv_sec > seconds;
}

}  // namespace tool
