// Owner, group and access mode of single files, by path or through a stream.
// Every failure is reported with CERT_UTIL_ERR_GENERAL; no step undoes an
// earlier one.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cert_util.h"
#include "errors/report.h"
#include "errors/system_error.h"
#include "handles/fd.h"
#include "handles/glib_ptr.h"

namespace cert_util {
namespace {

// Room for one account record of the reentrant lookups; a larger record is
// refused with ERANGE rather than looked up again with more room.
constexpr std::size_t kScratchSize = 1024;

using Stream = std::unique_ptr<FILE, Releaser<std::fclose>>;

Text scratch() { return Text(static_cast<gchar *>(g_malloc(kScratchSize))); }

// The reports quote errno as the failing step left it, so it is read first.
int ownership_failed() {
    return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to set file ownership: %s", SystemError(errno).text());
}

int mode_failed() {
    return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to set file access mode: %s", SystemError(errno).text());
}

// A NULL stream behaves like a stream without a descriptor: the call on -1
// fails with EBADF instead of crashing in fileno.
int descriptor_of(FILE *stream) { return stream ? ::fileno(stream) : -1; }

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_set_own_mode_by_name(const char *path, uid_t uid, gid_t gid, mode_t mode) noexcept {
    // The system calls may not be handed NULL; it fails like a bad argument.
    if (!path) errno = EINVAL;
    if (!path || ::chown(path, uid, gid) != 0) return ownership_failed();
    if (::chmod(path, mode) != 0) return mode_failed();
    return 0;
}

int cert_util_set_mode(FILE *stream, mode_t mode) noexcept {
    if (::fchmod(descriptor_of(stream), mode) != 0) return mode_failed();
    return 0;
}

int cert_util_set_mode_by_name(const char *path, mode_t mode) noexcept {
    if (!path) errno = EINVAL;
    if (!path || ::chmod(path, mode) != 0) return mode_failed();
    return 0;
}

int cert_util_set_own(FILE *stream, const char *user, const char *group) noexcept {
    // A lookup that finds nothing returns 0 and leaves errno as the system
    // library set it; a NULL name is refused before the lookup.
    Text user_buf = scratch();
    struct passwd pw {};
    struct passwd *user_rec = nullptr;
    if (!user) errno = EINVAL;
    if (!user || ::getpwnam_r(user, &pw, user_buf.get(), kScratchSize, &user_rec) != 0 || !user_rec)
        return ownership_failed();

    Text group_buf = scratch();
    struct group gr {};
    struct group *group_rec = nullptr;
    if (!group) errno = EINVAL;
    if (!group || ::getgrnam_r(group, &gr, group_buf.get(), kScratchSize, &group_rec) != 0 || !group_rec)
        return ownership_failed();

    if (::fchown(descriptor_of(stream), user_rec->pw_uid, group_rec->gr_gid) != 0) return ownership_failed();
    return 0;
}

int cert_util_set_own_mode(FILE *stream, const char *user, const char *group, mode_t mode) noexcept {
    if (cert_util_set_own(stream, user, group) != 0) return 1;
    return cert_util_set_mode(stream, mode);
}

int cert_util_set_mode_own_by_parent_dir(const char *dir, const char *file, mode_t mode) noexcept {
    if (!dir || !file) return 1;

    struct stat dir_st {};
    if (::stat(dir, &dir_st) != 0)
        return report_failure(CERT_UTIL_ERR_GENERAL, "Could not stat parent dir '%s': %s", dir,
                              SystemError(errno).text());

    // "r+" neither creates nor truncates; nothing is written through it.
    Stream stream(std::fopen(file, "r+e"));
    if (!stream)
        return report_failure(CERT_UTIL_ERR_GENERAL, "Could not open dst file '%s': %s", file,
                              SystemError(errno).text());
    if (::fchown(::fileno(stream.get()), dir_st.st_uid, dir_st.st_gid) != 0)
        return report_failure(CERT_UTIL_ERR_GENERAL, "Could not chown of %s to %d:%d: %s", file,
                              static_cast<int>(dir_st.st_uid), static_cast<int>(dir_st.st_gid),
                              SystemError(errno).text());
    if (cert_util_set_mode(stream.get(), mode) != 0) return 1;

    // The new owner and mode are only safe once both the file's inode and
    // the directory reached the disc, so a failed file sync counts too.
    bool synced = ::fsync(::fileno(stream.get())) == 0;
    std::fclose(stream.release());

    Fd dir_fd(::open(dir, O_RDONLY | O_CLOEXEC));
    if (!dir_fd) {
        synced = false;
    } else {
        if (::fsync(dir_fd.get()) != 0) synced = false;
        if (::close(dir_fd.release()) != 0) synced = false;
    }
    if (!synced) return report_failure(CERT_UTIL_ERR_GENERAL, "Could not sync changes to disc!");
    return 0;
}

}  // extern "C"
