#include "json_output.h"

#include <cstdio>

#include "text_escapes.h"

namespace tool {
namespace {

// A string in quotes, escaped by the library; DEL too, as the tool's JSON
// always had it. Every string is valid UTF-8 by now, so nothing is replaced.
std::string quoted(const std::string &text) {
    std::string out;
    for (char c : Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)) {
        if (c == '\x7f')
            out += "\\u007f";
        else
            out += c;
    }
    return out;
}

// The layout that scripts have always read, which the library's own
// indented text is not: "name" : value, two spaces a level, an empty array
// as [] and an empty object with its line's indent between its braces.
void append(std::string &out, const Json &node, std::size_t level) {
    if (!node.is_structured()) {
        out += node.is_string() ? quoted(node.get_ref<const std::string &>()) : node.dump();
        return;
    }
    const bool object = node.is_object();
    const std::string indent(2 * level, ' ');
    if (node.empty()) {
        out += object ? "{" + indent + "}" : "[]";
        return;
    }
    out += object ? "{\n" : "[\n";
    const char *separator = "";
    for (const auto &item : node.items()) {
        out += separator;
        separator = ",\n";
        out += indent + "  ";
        if (object) out += quoted(item.key()) + " : ";
        append(out, item.value(), level + 1);
    }
    out += "\n" + indent + (object ? "}" : "]");
}

}  // namespace

Json json_object(const Fields &fields) {
    Json object = Json::object();
    for (const auto &[key, value] : fields) object[key] = valid_utf8(value);
    return object;
}

Json json_string(const std::string &text) { return valid_utf8(text); }

Json json_boolean(bool value) { return value; }

Json json_array(std::vector<Json> elements) {
    Json array = Json::array();
    for (Json &element : elements) array.push_back(std::move(element));
    return array;
}

Json json_object_of(std::vector<std::pair<std::string, Json>> members) {
    Json object = Json::object();
    for (auto &[name, value] : members) object[name] = std::move(value);
    return object;
}

std::string json_text(const Json &node) {
    std::string text;
    append(text, node, 0);
    return text;
}

void print_json(const Json &node) { std::printf("%s\n", json_text(node).c_str()); }

}  // namespace tool
