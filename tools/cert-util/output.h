// Output for people: aligned rows and "key: value" lines, shown escaped
// (text_escapes.h). JSON for scripts is json_output.h's.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <glib.h>

namespace tool {

using Row = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Rows under a heading, each column as wide as its widest cell.
void print_table(const Row &heading, const std::vector<Row> &rows);

// "key: value" lines. A value that ends in a line feed is a text of lines
// (the PEM texts): it goes below its key, a line each, indented. In any
// other value a line feed is a character like the others, and shown escaped.
void print_fields(const Fields &fields);

// One line of text for people; the whole line is shown escaped.
void print_line(const char *format, ...) G_GNUC_PRINTF(1, 2);

// Flushes standard output and gives back the command's exit status, or 1
// (reported) when what the command printed could not all be written; a
// failure the status tells already keeps its status.
int finish_output(int status);

}  // namespace tool
