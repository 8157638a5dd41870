// Taking one value of a record out of a loaded properties store.
#pragma once

#include <glib.h>

namespace cert_util {

// Appends the string value of `key` in `group` to `target` and returns 0, or
// returns 0 at once when `target` is NULL (the key is then not looked at).
// A value that cannot be read appends NULL, is reported with
// CERT_UTIL_ERR_GENERAL and returns 1; callers stop there.
int read_record_value(GPtrArray *target, GKeyFile *store, const char *group, const char *key) noexcept;

}  // namespace cert_util
