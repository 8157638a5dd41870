// Captures what the library logs (no domain) for the life of the object.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <glib.h>

namespace test {

struct LogLine {
    GLogLevelFlags level;
    std::string message;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::vector<LogLine> &lines() const { return lines_; }
    // The messages logged at level WARNING, in order.
    std::vector<std::string> warnings() const;
    // How many messages were logged at `level`.
    std::size_t count(GLogLevelFlags level) const;
    void clear() { lines_.clear(); }

private:
    static void handle(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer self);

    std::vector<LogLine> lines_;
    guint handler_;
};

}  // namespace test
