// An owning file descriptor: closed when the handle goes, unless released.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tool {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor of a file just written: 0 when the writing
    // (`written`) and the close went well, else the errno of the first that
    // failed, since a close may report what the writes did not. Called
    // right after the writing, while errno is still its own.
    [[nodiscard]] int close_after(bool written) noexcept {
        int failure = written ? 0 : errno;
        if (::close(release()) != 0 && !failure) failure = errno;
        return failure;
    }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace tool
