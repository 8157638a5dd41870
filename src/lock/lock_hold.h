// Holds the certificate service lock on one file for the life of a scope.
#pragma once

#include "cert_util.h"

namespace cert_util {

class LockHold {
public:
    // Takes the lock; held() tells whether that worked (the lock has logged why not).
    explicit LockHold(const char *path) noexcept : held_(cert_util_lock(&fd_, path) == 0) {}
    ~LockHold() {
        if (held_) cert_util_unlock(fd_);
    }
    LockHold(const LockHold &) = delete;
    LockHold &operator=(const LockHold &) = delete;

    bool held() const noexcept { return held_; }

private:
    int fd_ = -1;
    bool held_;
};

}  // namespace cert_util
