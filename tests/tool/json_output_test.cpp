// The JSON text of the tool, pinned: scripts read it as it has always been.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json_output.h"

namespace tooltest {
namespace {

using tool::Json;

std::vector<Json> strings(const std::vector<std::string> &texts) {
    std::vector<Json> out;
    for (const std::string &text : texts) out.push_back(tool::json_string(text));
    return out;
}

// Nested objects and arrays, empty ones, both booleans, and a string of every
// character that is escaped, beside others that are not.
Json sample() {
    std::string controls;
    for (char c = 1; c < 0x20; ++c) controls += c;
    std::vector<std::pair<std::string, Json>> file, top;
    file.emplace_back("name", tool::json_string("ca.pem"));
    file.emplace_back("ids", tool::json_array(strings({"root", "inter"})));
    std::vector<Json> files;
    files.push_back(tool::json_object_of(std::move(file)));
    files.push_back(tool::json_object({}));
    top.emplace_back("name", tool::json_string("web"));
    top.emplace_back("written", tool::json_boolean(true));
    top.emplace_back("kept", tool::json_boolean(false));
    top.emplace_back("chain", tool::json_array({}));
    top.emplace_back("files", tool::json_array(std::move(files)));
    top.emplace_back("text", tool::json_string(controls + "\x7f \" \\ / \xc3\xa9 \xe2\x80\xa8 \xe2\x80\xae"));
    top.emplace_back("bad", tool::json_string("cut\xc3 bad\xff"));
    return tool::json_object_of(std::move(top));
}

// Two spaces a level, "name" : value, an empty array as [] and an empty
// object with its line's indent between its braces; every control character
// and DEL escaped, invalid UTF-8 as U+FFFD, everything else as it is.
TEST(JsonText, LayoutAndEscapes) {
    const std::string sample_text =
        R"({
  "name" : "web",
  "written" : true,
  "kept" : false,
  "chain" : [],
  "files" : [
    {
      "name" : "ca.pem",
      "ids" : [
        "root",
        "inter"
      ]
    },
    {    }
  ],
)"
        "  \"text\" : \"\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
        "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e"
        "\\u001f\\u007f \\\" \\\\ / \xc3\xa9 \xe2\x80\xa8 \xe2\x80\xae\",\n"
        "  \"bad\" : \"cut\xef\xbf\xbd bad\xef\xbf\xbd\"\n"
        "}";
    std::vector<Json> one;
    one.push_back(tool::json_object({{"id", "a"}}));
    const struct {
        Json node;
        std::string text;
    } cases[] = {
        {sample(), sample_text},
        {tool::json_array(std::move(one)), "[\n  {\n    \"id\" : \"a\"\n  }\n]"},
        {tool::json_array({}), "[]"},
        {tool::json_object({}), "{}"},
    };
    for (const auto &c : cases) EXPECT_EQ(tool::json_text(c.node), c.text);
}

}  // namespace
}  // namespace tooltest
