// The text of an errno value in a buffer of the caller's size, from the
// reentrant strerror_r in either of its two C library forms.
#pragma once

#include <cstddef>
#include <cstring>

#include <glib.h>

namespace cert_util {

template <std::size_t N = 256>
class ErrnoText {
public:
    explicit ErrnoText(int err) noexcept {
        buf_[0] = '\0';
        const char *text = pick(strerror_r(err, buf_, N));
        if (text != buf_) g_strlcpy(buf_, text, N);
    }
    const char *c_str() const noexcept { return buf_; }

private:
    // XSI form: fills the buffer, returns 0 or an error number.
    const char *pick(int rc) const noexcept { return rc == 0 ? buf_ : "Unknown error"; }
    // GNU form: returns the text, which may or may not be in the buffer.
    const char *pick(const char *text) const noexcept { return text ? text : "Unknown error"; }

    char buf_[N];
};

}  // namespace cert_util
