// JSON for scripts: strings are made valid UTF-8 (text_escapes.h), members
// keep the order they are given in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "output.h"

namespace tool {

using Json = nlohmann::ordered_json;

Json json_object(const Fields &fields);
Json json_string(const std::string &text);
Json json_boolean(bool value);
Json json_array(std::vector<Json> elements);
Json json_object_of(std::vector<std::pair<std::string, Json>> members);

// The node as text, indented, without a closing line feed.
std::string json_text(const Json &node);
// Prints the node's text and a line feed on standard output.
void print_json(const Json &node);

}  // namespace tool
