// Owning handles, so that every way out of a function releases what it made.
#pragma once

#include <memory>

#include <glib.h>

namespace tool {

template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T *p) const noexcept {
        Release(p);
    }
};

using Text = std::unique_ptr<gchar, Releaser<g_free>>;
using Strv = std::unique_ptr<gchar *, Releaser<g_strfreev>>;
using Error = std::unique_ptr<GError, Releaser<g_error_free>>;
using OptionContext = std::unique_ptr<GOptionContext, Releaser<g_option_context_free>>;

// A string array that the library filled; released with the library's own releaser.
struct LibraryArrayRelease {
    void operator()(GPtrArray *a) const noexcept;
};
using LibraryArray = std::unique_ptr<GPtrArray, LibraryArrayRelease>;

inline LibraryArray new_library_array() { return LibraryArray(g_ptr_array_new()); }

// Element i of a library array; "" for a NULL element.
const char *element(const GPtrArray *array, guint i);

}  // namespace tool
