// Another process that holds the certificate service lock for a while.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"

namespace test {

class LockHolder {
public:
    // Forks a child that takes the lock on `path`, holds it for `hold`, runs
    // `before_release` (still holding it), unlocks and exits. Returns once
    // the child holds the lock.
    LockHolder(
        const std::string &path, std::chrono::milliseconds hold, std::function<void()> before_release = [] {}) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            int fd = -1;
            if (cert_util_lock(&fd, path.c_str()) != 0) _exit(3);
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) _exit(4);
            ::usleep(static_cast<useconds_t>(hold.count()) * 1000);
            before_release();
            cert_util_unlock(fd);
            _exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        held_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { wait(); }

    bool held() const { return held_; }
    int wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return status_;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
    int status_ = -1;
};

// The descriptor number the next open would get: unchanged across a call
// that leaves no descriptor open.
inline int lowest_free_descriptor() {
    int fd = ::dup(0);
    ::close(fd);
    return fd;
}

// True when another open file description holds the lock on `path`. A lock
// taken here to find out goes with the descriptor.
inline bool locked_elsewhere(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    return locked;
}

// Starts a program the way any thread of this process might, with every
// descriptor that is not close-on-exec, and gives its exit status: 0 when it
// inherited no descriptor that holds the lock on `path` (which this process
// must hold meanwhile), 1 when it did, other values when it could not tell.
inline int started_program_holds_lock(const std::string &path) {
    const char *probe = CERT_UTIL_HELD_LOCK_PROBE;
    char *argv[] = {const_cast<char *>(probe), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, probe, nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace test
