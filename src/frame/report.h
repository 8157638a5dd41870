// The two ways the library tells about a failure.
#pragma once

#include <cstdint>

#include <glib.h>

namespace cert_util {

// Passed as the first "%s" of every logged line.
inline constexpr const char kLogPrefix[] = "";

// Formats the message into 256 bytes (255 kept, cut by bytes), logs it as a
// warning and records it with `code` unless an error is already pending.
void report_failure(std::uint32_t code, const char *format, ...) noexcept G_GNUC_PRINTF(2, 3);

// Logs a warning with the caller's own format, unbuffered and unrecorded. The
// format's first "%s" takes kLogPrefix, which the caller passes.
void log_only(const char *format, ...) noexcept G_GNUC_PRINTF(1, 2);

}  // namespace cert_util
