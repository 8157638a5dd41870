/*
 * Registers a GLib handler for the default domain that appends what it receives to a list, which
 * the queries then filter by level.
 */
#include "log_capture.h"

namespace test {

LogCapture::LogCapture()
    : handler_(g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                                 &LogCapture::handle, this)) {}

LogCapture::~LogCapture() { g_log_remove_handler(nullptr, handler_); }

std::vector<std::string> LogCapture::warnings() const {
    std::vector<std::string> out;
    for (const auto &line : lines_)
        if (line.level & G_LOG_LEVEL_WARNING) out.push_back(line.message);
    return out;
}

std::size_t LogCapture::count(GLogLevelFlags level) const {
    std::size_t n = 0;
    for (const auto &line : lines_)
        if (line.level & level) ++n;
    return n;
}

void LogCapture::handle(const gchar *, GLogLevelFlags level, const gchar *message, gpointer self) {
    // Masking drops the fatal and recursion flags, so a stored level holds level bits alone; a
    // null message is kept as an empty string.
    static_cast<LogCapture *>(self)->lines_.push_back(
        {GLogLevelFlags(level & G_LOG_LEVEL_MASK), message ? message : ""});
}

}  // namespace test
