/*
 * Sets owner and mode on key files through an open descriptor, and remembers both files' values to
 * put them back. A KeyFileOwners must be constructed before the change whose effects restore()
 * undoes.
 */
#include "key_file_owners.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <glib.h>

#include "cert_util.h"
#include "certificate_files.h"
#include "diagnostics.h"
#include "unique_fd.h"

namespace tool {

bool set_key_file_owner_and_mode(const char *path, uid_t uid, gid_t gid, mode_t mode, const FileStamp *expected,
                                 std::string &why) {
    // Without blocking: a FIFO put in its place is refused below, not waited for.
    UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd) return refuse(why, errno == ELOOP ? "it is a symbolic link" : g_strerror(errno));
    // Checks and changes all use this descriptor, so swapping the path after the open cannot
    // redirect them.
    if (::fstat(fd.get(), &st) != 0) return refuse(why, g_strerror(errno));
    if (std::string refused = key_file_refusal(st); !refused.empty()) return refuse(why, refused);
    if (expected && FileStamp::of(st) != *expected) return refuse(why, "it changed meanwhile");
    if ((st.st_uid != uid || st.st_gid != gid) && ::fchown(fd.get(), uid, gid) != 0)
        return refuse(why, g_strerror(errno));
    // The mask drops the file type bits: 0100640 compares as 0640.
    if ((st.st_mode & 07777) != mode && ::fchmod(fd.get(), mode) != 0) return refuse(why, g_strerror(errno));
    return true;
}

KeyFileOwners::KeyFileOwners() {
    const char *paths[] = {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()};
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        struct stat st {};
        // lstat() does not follow a link, so a link is not known. restore() skips unknown files
        // and never applies their zeroed values.
        bool known = ::lstat(paths[i], &st) == 0 && S_ISREG(st.st_mode);
        kept_[i] = {paths[i], known, st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
    }
}

void KeyFileOwners::restore() const {
    for (const Kept &kept : kept_) {
        std::string why;
        // No stamp is passed, because the file may have been rewritten since. A failure is
        // reported and the loop goes on to the other file.
        if (kept.known && !set_key_file_owner_and_mode(kept.path, kept.uid, kept.gid, kept.mode, nullptr, why))
            report("cannot give '%s' back its owner and mode: %s", kept.path, why.c_str());
    }
}

}  // namespace tool
