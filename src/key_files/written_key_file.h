// Steps that follow every write of one of the store's key files.
#pragma once

#include "handles/fd.h"

namespace cert_util {

// A key file that the library has just replaced, held open so that its
// owner and mode are set on that file itself. Group "cert" may change the
// store's folders: a link put at the path after the write must not make a
// root caller change the file that it leads to.
class WrittenKeyFile {
public:
    // Opens the file at `path` without following a link and without waiting
    // for a writer (a FIFO), and keeps it only when it is a regular file with
    // one name (not a hard link to another file).
    // Otherwise reports "Left owner and mode of '%s' alone: it is a
    // link or not a regular file", or for a failed open the mode step's
    // "Failed to set file access mode: %s" (code 1), and opened() is false.
    explicit WrittenKeyFile(const char *path) noexcept;

    bool opened() const noexcept { return static_cast<bool>(fd_); }

    // Gives the file to user "wsd" and group "cert"; an unknown account keeps
    // that half of the ownership. Reports "Failed to chown file '%s'" (code 1)
    // on failure, which callers do not treat as fatal.
    void give_to_store_accounts() noexcept;

    // Sets the key files' mode; reports "Failed to set file access mode: %s"
    // (code 1) and returns 1 on failure.
    int set_store_mode() noexcept;

private:
    const char *path_;
    Fd fd_;
};

// Flushes every output stream, then the file systems.
void flush_and_sync() noexcept;

}  // namespace cert_util
