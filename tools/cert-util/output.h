// Output for people (aligned rows, "key: value" lines) and for scripts (JSON).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json-glib/json-glib.h>

#include "handles.h"

namespace tool {

using Row = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Json = std::unique_ptr<JsonNode, Releaser<json_node_unref>>;

// Rows under a heading, each column as wide as its widest cell.
void print_table(const Row &heading, const std::vector<Row> &rows);

// "key: value" lines; a value of several lines goes below its key, indented.
void print_fields(const Fields &fields);

Json json_object(const Fields &fields);
Json json_string(const std::string &text);
Json json_boolean(bool value);
Json json_array(std::vector<Json> elements);
Json json_object_of(std::vector<std::pair<std::string, Json>> members);
// Prints the node, indented, on standard output.
void print_json(const Json &node);

}  // namespace tool
