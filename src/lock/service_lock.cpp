// The certificate service lock: an exclusive flock on an existing file,
// polled without blocking so that no caller waits longer than 32 seconds.

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cert_util.h"
#include "errors/report.h"
#include "errors/system_error.h"
#include "handles/fd.h"

namespace cert_util {
namespace {

constexpr int kLockAttempts = 32;

// A file on a read-only file system cannot be opened for writing, but flock
// needs no write access: readers of such a store still take the lock, and
// writers fail at their write. Any other failure is logged.
Fd open_after_failure(const char *path) {
    Fd fd;
    if (errno == EROFS) fd.reset(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        log_only("%sFailed to open certificate service lock file '%s': %s\n", kLogPrefix, path,
                 SystemError(errno).text());
    return fd;
}

// Close-on-exec: a program that another thread starts meanwhile would
// otherwise inherit the locked descriptor and keep the lock while it runs.
Fd open_lock_file(const char *path) {
    Fd fd(::open(path, O_RDWR | O_CLOEXEC));
    if (!fd) return open_after_failure(path);
    return fd;
}

// Writers replace the locked file by rename: a lock on an inode that is no
// longer at the path excludes nobody who opens the path now.
bool still_at_path(int fd, const char *path) {
    struct stat held {};
    struct stat current {};
    return ::fstat(fd, &held) == 0 && ::stat(path, &current) == 0 && held.st_dev == current.st_dev &&
           held.st_ino == current.st_ino;
}

// A signal ends a sleep early (and sleep() drops a remainder below one
// second), so the rest is slept again: the bound stays 32 whole seconds.
void wait_one_second() {
    timespec left{1, 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool is_retryable(int err) { return err == EACCES || err == EAGAIN || err == EINTR; }

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_lock(int *fd_out, const char *path) noexcept {
    g_return_val_if_fail(fd_out != nullptr, 1);
    g_return_val_if_fail(path != nullptr, 1);

    Fd fd = open_lock_file(path);
    if (!fd) return 1;

    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            if (still_at_path(fd.get(), path)) {
                *fd_out = fd.release();
                return 0;
            }
            // Replaced while we waited: the new file may well be free, so
            // the next attempt goes to it at once.
            fd = open_lock_file(path);
            if (!fd) return 1;
            continue;
        }
        const SystemError error(errno);
        if (!is_retryable(error.number())) {
            log_only("%sFailed to acquire certificate service lock: %s\n", kLogPrefix, error.text());
            return 1;
        }
        wait_one_second();
    }
    log_only("%sFailed to acquire certificate service lock: time out\n", kLogPrefix);
    return 1;
}

void cert_util_unlock(int fd) noexcept {
    if (::flock(fd, LOCK_UN) != 0)
        log_only("%sFailed to unlock certificate service lock: %s\n", kLogPrefix, SystemError(errno).text());
    if (::close(fd) != 0)
        log_only("%sFailed to close certificate service lock file: %s\n", kLogPrefix, SystemError(errno).text());
}

}  // extern "C"
