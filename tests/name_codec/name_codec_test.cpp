#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "name_codec.h"

namespace {

std::string encode(const std::string &id) {
    gchar *name = name_codec_encode(id.c_str());
    EXPECT_NE(name, nullptr) << "id '" << id << "'";
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

// The decoded id, or "<NULL>" when the name has none.
std::string decode(const std::string &name) {
    gchar *id = name_codec_decode(name.c_str());
    std::string out = id ? id : "<NULL>";
    g_free(id);
    return out;
}

// Names that the key-file format keeps unchanged as key and as group names,
// in every position of the file.
bool is_safe_name(const std::string &name) {
    // A line that starts with "#" is a comment, one that starts with ";" a parse error.
    if (name.empty() || name[0] == '#' || name[0] == ';' || name == "Encoding") return false;
    for (unsigned char c : name)
        if (c < 0x21 || c > 0x7e || c == '=' || c == '[' || c == ']') return false;
    return true;
}

std::vector<std::string> to_vector(gchar **strv) {
    std::vector<std::string> out;
    for (gchar **p = strv; p && *p; ++p) out.emplace_back(*p);
    g_strfreev(strv);
    return out;
}

const std::vector<std::string> kAwkwardIds = {
    "Encoding",  // first, so that its name is the first key of the first group
    "",
    "=",
    "[",
    "]",
    "#",
    "#lead",
    ";",
    " lead",
    "trail ",
    "in ner",
    "\n",
    "line\nfeed",
    "\t",
    "\r",
    "\x01\x1f\x7f",
    "%",
    "%41",
    "/",
    "a/b",
    "key[de]",
    "gr\xc3\xbc\xc3\x9f",
    "\xe2\x82\xac",
    "\xff\xfe",
    "\xc3",
    "encoding",
    "Encoding2",
    "plain",
    "A-z_0.9",
};

TEST(NameCodec, AwkwardIdsSurviveBothRolesOfAKeyFile) {
    std::vector<std::string> names;
    for (const auto &id : kAwkwardIds) names.push_back(encode(id));

    // The names as keys of the first group, then each as a group name.
    GKeyFile *out = g_key_file_new();
    for (std::size_t i = 0; i < names.size(); ++i) {
        g_key_file_set_string(out, "Ids", names[i].c_str(), std::to_string(i).c_str());
        g_key_file_set_string(out, names[i].c_str(), "index", std::to_string(i).c_str());
    }
    gchar *data = g_key_file_to_data(out, nullptr, nullptr);
    g_key_file_unref(out);

    GKeyFile *in = g_key_file_new();
    GError *err = nullptr;
    ASSERT_TRUE(g_key_file_load_from_data(in, data, std::strlen(data), G_KEY_FILE_NONE, &err))
        << err->message << "\n"
        << data;
    g_free(data);

    std::vector<std::string> groups = {"Ids"};
    groups.insert(groups.end(), names.begin(), names.end());
    EXPECT_EQ(to_vector(g_key_file_get_groups(in, nullptr)), groups);
    EXPECT_EQ(to_vector(g_key_file_get_keys(in, "Ids", nullptr, nullptr)), names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        gchar *value = g_key_file_get_string(in, names[i].c_str(), "index", nullptr);
        EXPECT_STREQ(value, std::to_string(i).c_str()) << "group of id '" << kAwkwardIds[i] << "'";
        g_free(value);
        EXPECT_EQ(decode(names[i]), kAwkwardIds[i]);
    }
    g_key_file_unref(in);
}

TEST(NameCodec, PlainIdsAreTheirOwnNamesExceptEncoding) {
    for (const char *id : {"plain", "A-z_0.9", "cert.2024", "-", ".", "_", "encoding", "Encoding2", "xEncoding"})
        EXPECT_EQ(encode(id), id);
    EXPECT_NE(encode("Encoding"), "Encoding");
    EXPECT_TRUE(is_safe_name(encode("Encoding")));
}

TEST(NameCodec, NamesTheEncoderCannotProduceHaveNoId) {
    for (const char *name : {"", "a b", "%zz", "%41", "x%4", "%4", "%%", "%2a", "%00", "a%00b", "Encoding", "=",
                             "[x]", "\xc3\xbc", "#x", " x"})
        EXPECT_EQ(decode(name), "<NULL>") << "name '" << name << "'";
    EXPECT_EQ(decode("%"), "");  // the empty id's name
}

TEST(NameCodec, EncodingNullIsRefused) {
    struct Seen {
        int criticals = 0;
    } seen;
    guint handler = g_log_set_handler(
        nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL),
        [](const gchar *, GLogLevelFlags, const gchar *, gpointer data) { ++static_cast<Seen *>(data)->criticals; },
        &seen);
    EXPECT_EQ(name_codec_encode(nullptr), nullptr);
    g_log_remove_handler(nullptr, handler);
    EXPECT_EQ(seen.criticals, 1);
}

// Random byte strings, biased towards the bytes that matter: plain
// characters, escapes and the bytes of the encoding header.
std::string random_id(std::mt19937 &rng) {
    static const std::string kInteresting =
        "%Encodig=[]#; \t\n/\x7f\x80\xff"
        "aZ09-_.";
    std::uniform_int_distribution<int> length(0, 24), kind(0, 2), any(1, 255);
    std::uniform_int_distribution<std::size_t> pick(0, kInteresting.size() - 1);
    std::string id;
    for (int n = length(rng); n > 0; --n)
        id += kind(rng) == 0 ? static_cast<char>(any(rng)) : kInteresting[pick(rng)];
    return id;
}

TEST(NameCodec, RandomIdsRoundTripToDistinctSafeNames) {
    std::mt19937 rng(20240611);
    std::map<std::string, std::string> id_of_name;
    for (int i = 0; i < 50000; ++i) {
        std::string id = random_id(rng);
        std::string name = encode(id);
        ASSERT_TRUE(is_safe_name(name)) << "id '" << id << "' gives '" << name << "'";
        ASSERT_EQ(encode(id), name) << "id '" << id << "' encodes differently on a second call";
        ASSERT_EQ(decode(name), id);
        auto [it, fresh] = id_of_name.emplace(name, id);
        ASSERT_TRUE(fresh || it->second == id)
            << "ids '" << it->second << "' and '" << id << "' share '" << name << "'";
    }
}

}  // namespace

int main(int argc, char **argv) {
    // G_DEBUG=fatal-criticals in the environment would turn the expected
    // critical into a crash.
    g_log_set_always_fatal(G_LOG_LEVEL_ERROR);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
