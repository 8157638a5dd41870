// Loading and replacing the store's key files, the one place where both are done.
#pragma once

#include <glib.h>

namespace cert_util {

enum class LoadResult {
    loaded,
    // The file has zero bytes. The error holds "File is empty"
    // (G_KEY_FILE_ERROR_PARSE); the key file is left without groups.
    empty,
    failed,
};

// Loads `path` into `key_file`, which must be fresh: a failed parse leaves a
// key file half filled.
LoadResult load_key_file(GKeyFile *key_file, const char *path, GKeyFileFlags flags, GError **error) noexcept;

// True when a key file gives `value` back as stored: NULL (stored as ""), or
// valid UTF-8 that does not start with a form feed or a vertical tab. The
// writer escapes neither, and the reader skips blanks at the start of a value
// (a form feed there is lost); other bytes that are not UTF-8 make every
// later read of the value fail.
bool reads_back_whole(const char *value) noexcept;

// Serialises `key_file` and replaces the file at `path` with it in one step,
// created with mode 0660 so that it is never readable by others. On failure
// the old file stays in place.
bool replace_key_file(GKeyFile *key_file, const char *path, GError **error) noexcept;

}  // namespace cert_util
