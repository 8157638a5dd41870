// A flock on a descriptor of the store's root directory: it creates no file
// in the store, and the library, which locks only key files, never takes
// it, so it cannot deadlock against the library's own locks. Other callers
// of the library are not kept out; cert-util processes are.

#include "store_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "cert_util.h"
#include "diagnostics.h"

namespace tool {
namespace {

// The library's bound for its own lock; the step is short, since a command
// that holds the store lock usually ends within milliseconds.
constexpr auto kLockBound = std::chrono::seconds(32);
constexpr auto kLockStep = std::chrono::milliseconds(20);

// 0 once the lock is taken, else the errno of the failure; EWOULDBLOCK
// when another holder still has it at the bound.
int lock_within_bound(int fd, int operation) {
    auto deadline = std::chrono::steady_clock::now() + kLockBound;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return 0;
        int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) return err;
        if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(kLockStep);
    }
}

}  // namespace

StoreLock::StoreLock(Mode mode) {
    const char *root = cert_util_get_cert_root_path();
    UniqueFd fd(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        report("cannot open the store '%s' to lock it: %s", root, g_strerror(errno));
        return;
    }
    int err = lock_within_bound(fd.get(), mode == Mode::shared ? LOCK_SH : LOCK_EX);
    if (err == 0) {
        fd_ = std::move(fd);
        return;
    }
    if (err == EWOULDBLOCK)
        report(
            "the store '%s' is busy: another cert-util is still working on it after %lld seconds; try again later",
            root, static_cast<long long>(kLockBound.count()));
    else
        report("cannot lock the store '%s': %s", root, g_strerror(err));
}

}  // namespace tool
