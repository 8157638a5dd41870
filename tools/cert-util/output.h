// Output for people (aligned rows, "key: value" lines) and for scripts (JSON).
// Text for people is shown escaped (text_escapes.h); JSON strings are made
// valid UTF-8 and encoded by json-glib.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>
#include <json-glib/json-glib.h>

#include "handles.h"

namespace tool {

using Row = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Json = std::unique_ptr<JsonNode, Releaser<json_node_unref>>;

// Rows under a heading, each column as wide as its widest cell.
void print_table(const Row &heading, const std::vector<Row> &rows);

// "key: value" lines. A value that ends in a line feed is a text of lines
// (the PEM texts): it goes below its key, a line each, indented. In any
// other value a line feed is a character like the others, and shown escaped.
void print_fields(const Fields &fields);

// One line of text for people; the whole line is shown escaped.
void print_line(const char *format, ...) G_GNUC_PRINTF(1, 2);

Json json_object(const Fields &fields);
Json json_string(const std::string &text);
Json json_boolean(bool value);
Json json_array(std::vector<Json> elements);
Json json_object_of(std::vector<std::pair<std::string, Json>> members);
// Prints the node, indented, on standard output.
void print_json(const Json &node);

// Flushes standard output and gives back the command's exit status, or 1
// (reported) when what the command printed could not all be written; a
// failure the status tells already keeps its status.
int finish_output(int status);

}  // namespace tool
