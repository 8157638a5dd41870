/*
 * Writes store files by hand, reads them through Arrays and compares the returned ids and key
 * arrays with the text that went in. Most tests need no write by the library, so they use the
 * plain store fixture. The failure cases pin down how far the arrays are filled when a read stops,
 * and take the expected warning from read_failure, which repeats the same read with GLib. Error
 * state and log build up, so a test that provokes several failures clears both in between.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "properties_support.h"

namespace {

using props::Arrays;
using props::kKeyNames;
using props::SampleRecord;
using props::set_properties;
using props::store_path;
using props::Value;
using Strings = std::vector<std::string>;
using Values = std::vector<Value>;

// A hand-written group with every key of a record, each "<key>-<tag>".
std::string group_text(const std::string &name, const std::string &tag, const std::string &skip = "") {
    // The name goes in as it is, so callers pass it already encoded. Leaving out one key by way of
    // skip makes a group that breaks at a known position.
    std::string out = "[" + name + "]\n";
    for (const char *key : kKeyNames)
        if (key != skip) out += std::string(key) + "=" + key + "-" + tag + "\n";
    return out;
}

class ReadProperties : public test::StoreTest {};

TEST_F(ReadProperties, AllRecordsInFileOrderWithDecodedIds) {
    test::write_file(store_path(), group_text("b", "1") + group_text("with%20space", "2") + group_text("a", "3"));
    Arrays arrays;
    ASSERT_EQ(arrays.read(nullptr), 0);
    // The ids follow the order of the groups in the file, not the alphabet, and "with%20space"
    // comes back decoded.
    EXPECT_EQ(arrays.ids(), (Values{"b", "with space", "a"}));
    for (const char *key : kKeyNames) {
        std::string k = key;
        EXPECT_EQ(arrays.key(k), (Values{k + "-1", k + "-2", k + "-3"})) << k;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ReadProperties, OneIdIsFoundByItsEncodedName) {
    test::write_file(store_path(), group_text("a", "1") + group_text("with%20space", "2") + group_text("z", "3"));
    Arrays only_pem(false, {"pem"});
    ASSERT_EQ(only_pem.read("with space"), 0);
    // The ids array was not given, so the single pem value is the only evidence that the second
    // group was picked.
    EXPECT_EQ(only_pem.key("pem"), Values{"pem-2"});

    Arrays all;
    ASSERT_EQ(all.read("z"), 0);
    EXPECT_EQ(all.ids(), Values{"z"});
    EXPECT_EQ(all.key("serial_no"), Values{"serial_no-3"});
    // One element in each of the 26 arrays: the ids and the 25 keys.
    EXPECT_EQ(all.sizes(), std::vector<int>(26, 1));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ReadProperties, UnknownIdIsReportedAsPassedAndNoArrayChanges) {
    test::write_file(store_path(), group_text("a", "1") + group_text("%", "2"));
    struct Case {
        // "b" is simply absent, "a b" would be stored as "a%20b", and "A" shows that the lookup
        // respects case.
        const char *id;
    } const cases[] = {{"b"}, {"a b"}, {"A"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        cert_util_clear_error();
        log.clear();
        Arrays arrays;
        EXPECT_EQ(arrays.read(c.id), 1);
        // The message quotes the id as the caller passed it, not in its encoded form.
        const std::string message = std::string("Unknown certificate id '") + c.id + "'";
        EXPECT_EQ(log.warnings(), Strings{message});
        EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
        EXPECT_STREQ(cert_util_error_msg(), message.c_str());
        EXPECT_EQ(arrays.sizes(), std::vector<int>(26, 0));
    }
    // The empty id has a name of its own.
    Arrays empty(true, {"type"});
    // The empty id is stored under the name "%", which is the second group written above.
    EXPECT_EQ(empty.read(""), 0);
    EXPECT_EQ(empty.ids(), Values{""});
    EXPECT_EQ(empty.key("type"), Values{"type-2"});
}

TEST_F(ReadProperties, NoArrayGivenReadsNothingAndSucceeds) {
    // The first group has no keys, so reading even one of them would fail. Success with an empty
    // log shows that keys are read only for arrays that were given.
    test::write_file(store_path(), "[lacks everything]\n" + group_text("a", "1"));
    Arrays none(false, {});
    EXPECT_EQ(none.read(nullptr), 0);
    EXPECT_EQ(none.read("a"), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ReadProperties, UndecodableGroupNameGivesANullId) {
    test::write_file(store_path(), group_text("%zz", "1") + group_text("ok", "2"));
    Arrays arrays(true, {"type", "pem"});
    ASSERT_EQ(arrays.read(nullptr), 0);
    // "%zz" is no name the encoder can produce, so its id is NULL, but the record is still read
    // and the arrays stay aligned by index.
    EXPECT_EQ(arrays.ids(), (Values{std::nullopt, "ok"}));
    EXPECT_EQ(arrays.key("type"), (Values{"type-1", "type-2"}));
    EXPECT_EQ(arrays.key("pem"), (Values{"pem-1", "pem-2"}));
}

// A failed read of key j in the r-th record read: the ids and the arrays of
// the keys up to j hold r elements (key j's last one NULL), the later ones r - 1.
TEST_F(ReadProperties, FailedReadLeavesTheArraysPartlyFilled) {
    // Only the middle record lacks key_len, so there is a complete record before the failure and
    // one after it that must not be reached.
    const std::string content = group_text("a", "1") + group_text("b", "2", "key_len") + group_text("c", "3");
    test::write_file(store_path(), content);
    const std::size_t failing = props::key_index("key_len");

    Arrays arrays;
    EXPECT_EQ(arrays.read(nullptr), 1);
    const std::string message = props::read_failure(content, "b", "key_len");
    EXPECT_EQ(log.warnings(), Strings{message});
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
    EXPECT_STREQ(cert_util_error_msg(), message.c_str());

    EXPECT_EQ(arrays.ids(), (Values{"a", "b"}));
    for (std::size_t j = 0; j < kKeyNames.size(); ++j) {
        std::string k = kKeyNames[j];
        // key_len has index 5. Keys 0 to 4 hold the values of "a" and "b", key_len holds its value
        // from "a" and then NULL, and keys 6 to 24 hold the value of "a" alone.
        Values expected{k + "-1"};
        if (j < failing) expected.push_back(k + "-2");
        if (j == failing) expected.push_back(std::nullopt);
        EXPECT_EQ(arrays.key(k), expected) << k;
    }

    // The same store reads in full when the missing key is not asked for.
    cert_util_clear_error();
    log.clear();
    // The chosen keys lie on both sides of key_len, so the read really passes over the gap in
    // record "b".
    Arrays without(true, {"type", "key", "key_algorithm", "pem"});
    EXPECT_EQ(without.read(nullptr), 0);
    EXPECT_EQ(without.ids(), (Values{"a", "b", "c"}));
    EXPECT_EQ(without.key("key_algorithm"), (Values{"key_algorithm-1", "key_algorithm-2", "key_algorithm-3"}));
    EXPECT_TRUE(log.lines().empty());

    // In one-record mode only the matching record is read.
    Arrays one;
    // Record "c" stands behind the broken one and still reads in full.
    EXPECT_EQ(one.read("c"), 0);
    EXPECT_EQ(one.sizes(), std::vector<int>(26, 1));
    Arrays broken;
    EXPECT_EQ(broken.read("b"), 1);
    EXPECT_EQ(broken.ids(), Values{"b"});
    EXPECT_EQ(broken.key("key_len"), Values{std::nullopt});
    // The key after the failing one stays empty, because the read stopped before it.
    EXPECT_EQ(broken.key("key_algorithm"), Values{});
}

// Values that GLib cannot give back: each is a failed read that appends NULL.
TEST_F(ReadProperties, UnreadableValuesAppendNull) {
    struct Case {
        const char *name;
        const char *pem_line;
    } const cases[] = {
        {"trailing backslash", "pem=abc\\\n"},
        {"unknown escape", "pem=ab\\qcd\n"},
        {"invalid UTF-8", "pem=ab\xff\xfe\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cert_util_clear_error();
        log.clear();
        // The generated pem line is left out so that the bad line is the group's only pem. It is
        // the last key in record order, so serial_no has been read by the time it fails.
        const std::string content = group_text("a", "1", "pem") + c.pem_line;
        test::write_file(store_path(), content);
        Arrays arrays(true, {"serial_no", "pem"});
        EXPECT_EQ(arrays.read(nullptr), 1);
        EXPECT_EQ(arrays.key("pem"), Values{std::nullopt});
        EXPECT_EQ(arrays.key("serial_no"), Values{"serial_no-1"});
        EXPECT_EQ(log.warnings(), Strings{props::read_failure(content, "a", "pem")});
        EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
    }
}

TEST_F(ReadProperties, RecordStoredWithEveryValueAbsentReadsBackEmpty) {
    REQUIRE_REAL_ROOT();
    ASSERT_EQ(set_properties("a", props::all_null()), 0);
    Arrays arrays;
    ASSERT_EQ(arrays.read("a"), 0);
    // An absent value is written as an empty one, so NULL does not survive a round trip: it comes
    // back as "".
    for (const char *key : kKeyNames) EXPECT_EQ(arrays.key(key), Values{""}) << key;
    EXPECT_EQ(arrays.ids(), Values{"a"});
}

}  // namespace
