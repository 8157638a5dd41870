#include "key_files/written_key_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "cert_util.h"
#include "errors/report.h"
#include "errors/system_error.h"
#include "layout/store_layout.h"

namespace cert_util {
namespace {

int mode_failed() {
    return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to set file access mode: %s", SystemError(errno).text());
}

}  // namespace

WrittenKeyFile::WrittenKeyFile(const char *path) noexcept : path_(path) {
    // O_NOFOLLOW makes the open of a symbolic link fail with ELOOP;
    // O_NONBLOCK keeps a FIFO from blocking it until a writer comes.
    Fd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd && errno != ELOOP) {
        mode_failed();
        return;
    }
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) != 0) {
        mode_failed();
        return;
    }
    // A file with a second name is one that a hard link put there: the other
    // name may be a file of root's anywhere on the file system. One without
    // a name is the caller's own, replaced meanwhile by the next writer.
    if (!fd || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        report_failure(CERT_UTIL_ERR_GENERAL,
                       "Left owner and mode of '%s' alone: it is a link or not a regular file", path);
        return;
    }
    fd_ = std::move(fd);
}

void WrittenKeyFile::give_to_store_accounts() noexcept {
    uid_t uid = cert_util_uid_wsd();
    gid_t gid = cert_util_gid_cert();
    if (::fchown(fd_.get(), uid, gid) != 0)
        report_failure(CERT_UTIL_ERR_GENERAL, "Failed to chown file '%s'", path_);
}

int WrittenKeyFile::set_store_mode() noexcept {
    if (::fchmod(fd_.get(), kStoreFileMode) != 0) return mode_failed();
    return 0;
}

void flush_and_sync() noexcept {
    std::fflush(nullptr);
    ::sync();
}

}  // namespace cert_util
