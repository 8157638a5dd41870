// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

namespace cert_util {

class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    // Taking the descriptor leaves the source at -1, so just one of the two closes it.
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return fd_; }
    // Descriptor 0 is valid, so only negative values count as empty.
    explicit operator bool() const noexcept { return fd_ >= 0; }

    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Must not be given the descriptor already held: it would be closed and then kept.
    void reset(int fd = -1) noexcept {
        // The result of close is dropped; a caller that needs it closes what release() returns.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace cert_util
