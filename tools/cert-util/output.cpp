/*
 * Prints tables, fields and single lines to standard output; cells, values and whole lines are
 * escaped, headings and keys go out as given. The printing functions do not look at printf's
 * result. finish_output() therefore has to run after the last of them, to flush the buffer and
 * turn a write error into the exit status.
 */
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "text_escapes.h"

namespace tool {
namespace {

// Counts characters, not bytes, so that "é" (two bytes in UTF-8) takes one column.
std::size_t width_of(const std::string &text) {
    return static_cast<std::size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

// A row whose cells are shown escaped, so that a cell is one line.
Row escaped_row(const Row &row) {
    Row out;
    for (const std::string &cell : row) out.push_back(escaped(cell));
    return out;
}

void print_row(const Row &row, const std::vector<std::size_t> &widths) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        // The last cell is not padded. In a column of width 6, "ab" gets 6 - 2 + 2 = 6 spaces; a
        // width below the cell's own would wrap the unsigned subtraction.
        if (i + 1 < row.size()) line.append(widths[i] - width_of(row[i]) + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
}

}  // namespace

void print_table(const Row &heading, const std::vector<Row> &rows) {
    std::vector<Row> shown;
    for (const Row &row : rows) shown.push_back(escaped_row(row));
    // Measured on the escaped cells, since escaping can lengthen them.
    std::vector<std::size_t> widths(heading.size(), 0);
    for (std::size_t i = 0; i < heading.size(); ++i) widths[i] = width_of(heading[i]);
    for (const Row &row : shown)
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], width_of(row[i]));
    print_row(heading, widths);
    for (const Row &row : shown) print_row(row, widths);
}

void print_fields(const Fields &fields) {
    for (const auto &[key, value] : fields) {
        if (value.empty() || value.back() != '\n') {
            std::printf("%s: %s\n", key.c_str(), escaped(value).c_str());
            continue;
        }
        std::printf("%s:\n", key.c_str());
        // A line feed left at the end would make g_strsplit() give an empty last line.
        std::string text = value;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        Strv lines(g_strsplit(text.c_str(), "\n", -1));
        for (gchar **line = lines.get(); *line; ++line) std::printf("    %s\n", escaped(*line).c_str());
    }
}

void print_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    Text line(g_strdup_vprintf(format, args));
    va_end(args);
    std::printf("%s\n", escaped(line.get()).c_str());
}

int finish_output(int status) {
    // Output to a file or a pipe is buffered: most commands write nothing
    // until here, and a write that failed earlier leaves only the error flag.
    errno = 0;
    // A flush with nothing left to write can succeed after an earlier write failed; ferror() still
    // tells, but errno stays 0 and the report names no cause.
    bool flushed = std::fflush(stdout) == 0;
    int err = errno;
    if (flushed && !std::ferror(stdout)) return status;
    if (err != 0)
        report("cannot write to standard output: %s", g_strerror(err));
    else
        report("cannot write to standard output");
    return status == kExitOk ? kExitFailure : status;
}

}  // namespace tool
