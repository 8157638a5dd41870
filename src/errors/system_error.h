// The error of a failed system call, as every message of the library quotes
// it: the number that errno held, and its text from the reentrant strerror_r
// in either of its two C library forms.
#pragma once

#include <cstring>

#include <glib.h>

namespace cert_util {

class SystemError {
public:
    // Pass errno right after the failing call: whatever runs next may change it.
    explicit SystemError(int number) noexcept : number_(number) {
        text_[0] = '\0';
        const char *text = pick(strerror_r(number, text_, sizeof text_));
        if (text != text_) g_strlcpy(text_, text, sizeof text_);
    }

    int number() const noexcept { return number_; }
    const char *text() const noexcept { return text_; }

private:
    // XSI form: fills the buffer, returns 0 or an error number.
    const char *pick(int rc) const noexcept { return rc == 0 ? text_ : "Unknown error"; }
    // GNU form: returns the text, which may or may not be in the buffer.
    const char *pick(const char *text) const noexcept { return text ? text : "Unknown error"; }

    int number_;
    char text_[256];
};

}  // namespace cert_util
