/*
 * Failures are formatted once, then logged and offered to the process-wide error state; refused
 * parameters take that same path, while plain warnings go straight to the log.
 */
#include "errors/report.h"

#include <cstdarg>
#include <cstdio>

#include "cert_util.h"

namespace cert_util {

int report_failure(std::uint32_t code, const char *format, ...) noexcept {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    message[sizeof message - 1] = '\0';

    g_log(nullptr, G_LOG_LEVEL_WARNING, "%s%s", kLogPrefix, message);
    // Code 0 means nothing is pending, so the first failure stays until it is cleared and later
    // ones are only logged.
    if (cert_util_error_code() == 0) cert_util_error_code_msg(code, message);
    return 1;
}

int refuse_parameter(const char *function) noexcept {
    return report_failure(CERT_UTIL_ERR_INVALID_PARAM, "Parameter to '%s'", function);
}

void log_only(const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    g_logv(nullptr, G_LOG_LEVEL_WARNING, format, args);
    va_end(args);
}

}  // namespace cert_util
