// Owning handles for the GLib objects the library makes, so that every way
// out of a function releases them.
#pragma once

#include <memory>

#include <glib.h>

namespace cert_util {

template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T *p) const noexcept {
        Release(p);
    }
};

using KeyFile = std::unique_ptr<GKeyFile, Releaser<g_key_file_unref>>;
using Text = std::unique_ptr<gchar, Releaser<g_free>>;
using Strv = std::unique_ptr<gchar *, Releaser<g_strfreev>>;
using PtrArray = std::unique_ptr<GPtrArray, Releaser<g_ptr_array_unref>>;

inline KeyFile new_key_file() { return KeyFile(g_key_file_new()); }

// Receives a GError from a GLib call into an owning handle:
//   ErrorSlot err; g_foo(..., err.out()); if (err) ... err->message
class ErrorSlot {
public:
    GError **out() noexcept { return &raw_; }
    GError *get() const noexcept { return raw_; }
    GError *operator->() const noexcept { return raw_; }
    explicit operator bool() const noexcept { return raw_ != nullptr; }
    void clear() noexcept { g_clear_error(&raw_); }
    ~ErrorSlot() { clear(); }

    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot &) = delete;
    ErrorSlot &operator=(const ErrorSlot &) = delete;

private:
    GError *raw_ = nullptr;
};

}  // namespace cert_util
