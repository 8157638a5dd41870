// The properties store as its writers load and replace it.
#pragma once

#include <glib.h>

#include "cert_util_record.hpp"

namespace cert_util {

// Loads the store at `path` into the fresh `store` for a change, comments
// kept; an empty file is a store without records. Reports "Failed to open
// file '%s', %d %s" (code 1) and returns 1 when it does not load.
int load_store_for_change(GKeyFile *store, const char *path) noexcept;

// Puts the 25 values into the record of `group`, NULL ones as "": a new
// group goes to the end of the file, an existing one keeps its place.
void put_record(GKeyFile *store, const char *group, const RecordValues &values) noexcept;

// Replaces the store file with `store` in one step, created with mode 0660.
// Reports "Failed to add update to '%s': %d %s" (code 1) and returns false
// when that fails; the old file then stays.
bool replace_store(GKeyFile *store, const char *path) noexcept;

// The steps after a replacement: gives the file to "wsd" and "cert" (a
// failure is reported but not fatal), sets its mode and syncs. Returns 1
// with the failure reported when the mode is not set; no sync then.
int finish_store_write(const char *path) noexcept;

}  // namespace cert_util
