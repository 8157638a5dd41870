/*
 * Formats the tool's messages to standard error and turns the library's errors into messages and
 * exit statuses. The log handler keeps the latest library line in `last_logged`, which
 * take_library_error falls back on when no error code is set. That state is shared by the whole
 * process, so callers clear it before a call and take it right after the failure.
 */
#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "cert_util.h"
#include "exit_status.h"
#include "handles.h"
#include "text_escapes.h"

namespace tool {
namespace {

std::string last_logged;
bool verbose_log = false;

void log_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    // Each line replaces the one before. Trailing newlines are cut because the text may end up
    // inside a longer message.
    last_logged = message ? message : "";
    while (!last_logged.empty() && last_logged.back() == '\n') last_logged.pop_back();
    if (verbose_log) std::fprintf(stderr, "cert-util: library: %s\n", escaped(last_logged).c_str());
}

// The message quotes ids, names and the library's words: shown escaped.
G_GNUC_PRINTF(1, 0) void say(const char *format, va_list args) {
    // Escaped after formatting, so that the arguments are covered as well as the format.
    Text message(g_strdup_vprintf(format, args));
    std::fprintf(stderr, "cert-util: %s\n", escaped(message.get()).c_str());
}

}  // namespace

int fail(int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    say(format, args);
    va_end(args);
    return status;
}

void report(const char *format, ...) {
    va_list args;
    va_start(args, format);
    say(format, args);
    va_end(args);
}

LibraryError take_library_error() {
    // The message is copied into the result before the next line clears both sources.
    LibraryError error{cert_util_error_code(), cert_util_error_code() ? cert_util_error_msg() : last_logged};
    forget_library_error();
    return error;
}

void forget_library_error() {
    cert_util_clear_error();
    last_logged.clear();
}

int exit_status_of(unsigned code) {
    switch (code) {
    case CERT_UTIL_ERR_UNKNOWN_CERT:
        return kExitUnknownId;
    case CERT_UTIL_ERR_ALREADY_INSTALLED:
        return kExitAlreadyInstalled;
    default:
        return kExitFailure;
    }
}

int Failure::report() const { return fail(status, "%s", message.c_str()); }

Failure library_failure(const LibraryError &error, const std::string &what) {
    // Without a message only `what` is told, with no dangling colon.
    return {exit_status_of(error.code), error.message.empty() ? what : what + ": " + error.message};
}

int library_failed(const LibraryError &error, const char *what) { return library_failure(error, what).report(); }

int library_failed(const char *what) { return library_failed(take_library_error(), what); }

void install_log_handler() { g_log_set_default_handler(log_handler, nullptr); }

void set_verbose(bool verbose) { verbose_log = verbose; }

}  // namespace tool
