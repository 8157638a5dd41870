#include "json_output.h"

#include <cstdio>

#include "text_escapes.h"

namespace tool {
namespace {

using Builder = std::unique_ptr<JsonBuilder, Releaser<g_object_unref>>;
using Generator = std::unique_ptr<JsonGenerator, Releaser<g_object_unref>>;

}  // namespace

Json json_object(const Fields &fields) {
    Builder builder(json_builder_new());
    json_builder_begin_object(builder.get());
    for (const auto &[key, value] : fields) {
        json_builder_set_member_name(builder.get(), key.c_str());
        json_builder_add_string_value(builder.get(), valid_utf8(value).c_str());
    }
    json_builder_end_object(builder.get());
    return Json(json_builder_get_root(builder.get()));
}

Json json_string(const std::string &text) {
    Json node(json_node_new(JSON_NODE_VALUE));
    json_node_set_string(node.get(), valid_utf8(text).c_str());
    return node;
}

Json json_boolean(bool value) {
    Json node(json_node_new(JSON_NODE_VALUE));
    json_node_set_boolean(node.get(), value);
    return node;
}

Json json_array(std::vector<Json> elements) {
    Json node(json_node_new(JSON_NODE_ARRAY));
    JsonArray *array = json_array_new();
    for (Json &element : elements) json_array_add_element(array, element.release());
    json_node_take_array(node.get(), array);
    return node;
}

Json json_object_of(std::vector<std::pair<std::string, Json>> members) {
    Json node(json_node_new(JSON_NODE_OBJECT));
    JsonObject *object = json_object_new();
    for (auto &[name, value] : members) json_object_set_member(object, name.c_str(), value.release());
    json_node_take_object(node.get(), object);
    return node;
}

std::string json_text(const Json &node) {
    Generator generator(json_generator_new());
    json_generator_set_pretty(generator.get(), TRUE);
    json_generator_set_root(generator.get(), node.get());
    Text text(json_generator_to_data(generator.get(), nullptr));
    return text.get();
}

void print_json(const Json &node) { std::printf("%s\n", json_text(node).c_str()); }

}  // namespace tool
