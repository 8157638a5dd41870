// The two ways the library tells about a failure.
#pragma once

#include <cstdint>

#include <glib.h>

namespace cert_util {

// Passed as the first "%s" of every logged line.
inline constexpr const char kLogPrefix[] = "";

// Formats the message into 256 bytes (255 kept, cut by bytes), logs it as a
// warning and records it with `code` unless an error is already pending.
// Returns 1, the failing call's status, so that a failing path is one
// `return report_failure(...)`.
int report_failure(std::uint32_t code, const char *format, ...) noexcept G_GNUC_PRINTF(2, 3);

// Reports "Parameter to '<function>'" with CERT_UTIL_ERR_INVALID_PARAM, for
// an argument that a function refuses; returns 1, the refusing call's result.
int refuse_parameter(const char *function) noexcept;

// Logs a warning with the caller's own format, unbuffered and unrecorded. The
// format's first "%s" takes kLogPrefix, which the caller passes.
void log_only(const char *format, ...) noexcept G_GNUC_PRINTF(1, 2);

}  // namespace cert_util
