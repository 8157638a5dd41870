// What the tool tells its user when something fails, on standard error.
#pragma once

#include <string>
#include <utility>

#include <glib.h>

namespace tool {

// Says why the command failed and gives back the exit status to return.
int fail(int status, const char *format, ...) G_GNUC_PRINTF(2, 3);
// Tells the user something on standard error that does not end the command.
void report(const char *format, ...) G_GNUC_PRINTF(1, 2);

// Keeps the reason of a check that fails, and gives back false.
inline bool refuse(std::string &why, std::string reason) {
    why = std::move(reason);
    return false;
}

// The library's account of the failure of a call, taken before anything
// else may record one: its recorded message, or, where it only logged, the
// last line it logged.
struct LibraryError {
    unsigned code = 0;
    std::string message;
};
LibraryError take_library_error();

// Forgets what the library recorded and logged, before a call whose failure
// is to be reported on its own.
void forget_library_error();

// A failure kept to be reported later: after the undo of the steps before
// it, for one.
struct Failure {
    int status = 0;  // 0: no failure
    std::string message;
    explicit operator bool() const { return status != 0; }
    // Says why the command failed and gives back the exit status.
    int report() const;
};

// A failed library call: "WHAT: the library's message", with the exit status
// that the library's code stands for; reported at once, or kept.
int library_failed(const LibraryError &error, const char *what);
int library_failed(const char *what);
Failure library_failure(const LibraryError &error, const std::string &what);

// Exit status of a library error code: 3 and 8 keep their meaning.
int exit_status_of(unsigned code);

// Routes the library's log lines: kept as the last reason, and shown only
// when verbose.
void install_log_handler();
void set_verbose(bool verbose);

}  // namespace tool
