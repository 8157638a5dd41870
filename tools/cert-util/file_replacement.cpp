/*
 * Replaces a file by writing a new one beside it and renaming that over the old name, so a reader
 * finds either the old content or the new. All steps work relative to the descriptor of the
 * folder.
 */
#include "file_replacement.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "descriptor_io.h"
#include "diagnostics.h"
#include "trust_files.h"
#include "unique_fd.h"

namespace tool {
namespace {

constexpr int kNameAttempts = 100;

// A free temporary name beside `name`, created for root alone.
UniqueFd create_temporary(int dir, const std::string &name, std::string &temporary) {
    UniqueFd fd;
    // Only a name already taken is worth another try; any other error ends the loop with errno
    // kept for the message.
    for (int attempt = 0; attempt < kNameAttempts && !fd; ++attempt) {
        temporary = temporary_name(name);
        fd.reset(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) break;
    }
    return fd;
}

// Text, owner and mode of the new file; errno tells a failure.
bool fill(int fd, const std::string &text, const FileOwnership &ownership, const std::string &shown) {
    // The file keeps mode 0600 until the owner is set, so its final mode takes effect for the
    // right owner. fsync comes before the rename, so that the name does not lead to unwritten
    // content after a crash.
    if (!write_all(fd, text)) return false;
    if (::fchown(fd, ownership.uid, ownership.gid) != 0) {
        if (ownership.owner_required) return false;
        report("warning: cannot give '%s' its owner: %s", shown.c_str(), g_strerror(errno));
    }
    return ::fchmod(fd, ownership.mode) == 0 && ::fsync(fd) == 0;
}

}  // namespace

bool replace_file_in(int dir, const std::string &name, const std::string &text, const FileOwnership &ownership,
                     const std::string &shown, std::string &why) {
    std::string temporary;
    UniqueFd fd = create_temporary(dir, name, temporary);
    if (!fd) return refuse(why, "cannot create a new file beside '" + shown + "': " + g_strerror(errno));
    int failure = fd.close_after(fill(fd.get(), text, ownership, shown));
    // Skipped after any failure, which leaves the old file in place; the temporary one is then
    // removed.
    if (!failure && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlinkat(dir, temporary.c_str(), 0);
        return refuse(why, "cannot write '" + shown + "': " + g_strerror(failure));
    }
    // Makes the rename itself lasting.
    sync_folder(dir);
    return true;
}

}  // namespace tool
