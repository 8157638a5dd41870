/*
 * Stores records through set_properties and checks each outcome by its return code, the logged
 * warnings, the pending error and the store file itself. The tests follow a store through its
 * steps: checking the values, taking the lock, loading the file, scanning for duplicates,
 * replacing the file and setting its owner and mode. Each step has a failure of its own, and the
 * tests state whether the old file must survive it. Steps that need a caller with fewer rights or
 * a failing system call run in a child process, which answers with a status number.
 */
#include <cerrno>
#include <chrono>
#include <clocale>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "child_checks.h"
#include "lock_holder.h"
#include "properties_support.h"

namespace {

using namespace std::chrono_literals;
using props::Arrays;
using props::expect_store_file_sound;
using props::kKeyNames;
using props::SampleRecord;
using props::set_properties;
using props::store_path;
using props::StoreView;
using Strings = std::vector<std::string>;

// The key names as strings, in record order, to compare with the key list of a group.
const Strings kAllKeys(kKeyNames.begin(), kKeyNames.end());

class StoreProperties : public props::WritingTest {};

TEST_F(StoreProperties, NewRecordsGoToTheEndWithEveryKeyInRecordOrder) {
    // One value is NULL among filled ones, and the second record is NULL throughout; both must
    // still produce all 25 keys.
    ASSERT_EQ(set_properties("first", SampleRecord("1").set("s_OU", nullptr).values()), 0);
    expect_store_file_sound();
    ASSERT_EQ(set_properties("with space", props::all_null()), 0);
    expect_store_file_sound();

    StoreView store;
    ASSERT_TRUE(store.loaded());
    EXPECT_EQ(store.groups(), (Strings{"first", "with%20space"}));
    EXPECT_EQ(store.keys("first"), kAllKeys);
    EXPECT_EQ(store.keys("with%20space"), kAllKeys);
    for (const char *key : kKeyNames) {
        // Wrapping the literal in a std::string makes this a comparison of text and not of
        // addresses.
        std::string expected = key == std::string("s_OU") ? "" : std::string(key) + "-1";
        EXPECT_EQ(store.value("first", key), expected) << key;
        EXPECT_EQ(store.value("with%20space", key), "") << key;
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

TEST_F(StoreProperties, StoringUnderAKnownIdReplacesItsValuesWhereTheyStand) {
    ASSERT_EQ(set_properties("a", SampleRecord("a").values()), 0);
    ASSERT_EQ(set_properties("b", SampleRecord("b").values()), 0);
    // The tag "new" also changes the serial number and the issuer values, so the duplicate rule
    // does not refuse this call. Group "a" must keep its place ahead of "b" instead of moving to
    // the end.
    ASSERT_EQ(set_properties("a", SampleRecord("new").values()), 0);
    expect_store_file_sound();

    StoreView store;
    EXPECT_EQ(store.groups(), (Strings{"a", "b"}));
    EXPECT_EQ(store.keys("a"), kAllKeys);
    EXPECT_EQ(store.value("a", "serial_no"), "serial_no-new");
    EXPECT_EQ(store.value("a", "pem"), "pem-new");
    EXPECT_EQ(store.value("b", "serial_no"), "serial_no-b");
}

// The duplicate rule: a record is refused when serial number and all six
// issuer values equal those of a stored record, as passed (NULL is not "").
struct DuplicateCase {
    const char *name;
    const char *key;           // identity key that the two records may differ in
    const char *stored_value;  // its value in the record stored first
    const char *new_value;     // its value in the new record
    const char *new_id;
    bool duplicate;
};

// The NULL rows follow from how values are stored: NULL is written as empty text. A stored NULL
// therefore equals a passed "", while a passed NULL equals nothing, not even a stored NULL. The
// second row shows that the id plays no part: storing the same identity again under its own id is
// refused as well.
const DuplicateCase kDuplicateCases[] = {
    {"same identity, other id", "serial_no", "S1", "S1", "other", true},
    {"same identity, same id", "serial_no", "S1", "S1", "first", true},
    {"other serial number", "serial_no", "S1", "S2", "other", false},
    {"one issuer value differs", "i_OU", "Unit", "Other unit", "other", false},
    {"last issuer value differs", "i_CN", "CA", "CA2", "other", false},
    {"NULL stored and NULL passed", "serial_no", nullptr, nullptr, "other", false},
    {"NULL issuer stored and passed", "i_L", nullptr, nullptr, "other", false},
    {"NULL stored, empty passed", "i_L", nullptr, "", "other", true},
    {"empty stored, NULL passed", "i_ST", "", nullptr, "other", false},
    {"empty stored and passed", "serial_no", "", "", "other", true},
};

TEST_F(StoreProperties, DuplicateRule) {
    for (const auto &c : kDuplicateCases) {
        SCOPED_TRACE(c.name);
        // Each case starts over, since records left by the previous one would take part in the
        // scan.
        test::reset_store();
        cert_util_clear_error();
        log.clear();
        ASSERT_EQ(set_properties("first", SampleRecord("x").set(c.key, c.stored_value).values()), 0);
        const std::string before = test::read_file(store_path());

        // The record is tagged "y" but takes all seven identity values from tag "x", so only c.key
        // can make the two identities differ. That key is set last because it has to override the
        // matching value above. The other keys differ on purpose, to show that they do not count.
        int rc = set_properties(c.new_id, SampleRecord("y")
                                              .set("serial_no", "serial_no-x")
                                              .set("i_C", "i_C-x")
                                              .set("i_ST", "i_ST-x")
                                              .set("i_L", "i_L-x")
                                              .set("i_O", "i_O-x")
                                              .set("i_OU", "i_OU-x")
                                              .set("i_CN", "i_CN-x")
                                              .set(c.key, c.new_value)
                                              .values());
        if (c.duplicate) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(log.warnings(), Strings{"This certificate is already installed"});
            EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_ALREADY_INSTALLED);
            EXPECT_STREQ(cert_util_error_msg(), "This certificate is already installed");
            // A refused record leaves the file the same byte for byte.
            EXPECT_EQ(test::read_file(store_path()), before);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(log.warnings().empty());
            EXPECT_EQ(cert_util_error_code(), 0u);
            StoreView store;
            // The value "type-y" proves that the new record was written, and not just that the
            // call returned 0.
            EXPECT_EQ(store.value(c.new_id, "type"), "type-y");
        }
        expect_store_file_sound();
    }
}

// A hand-edited store with a group that lacks a key of the identity.
class IncompleteGroup : public StoreProperties {
protected:
    // serial_no and i_C are the first two keys the scan compares; i_ST, the next one, is missing.
    const std::string content =
        "[hand]\n"
        "serial_no=S\n"
        "i_C=DE\n";
    void SetUp() override {
        StoreProperties::SetUp();
        test::write_file(store_path(), content);
    }
};

TEST_F(IncompleteGroup, ScanReadsAKeyOnlyWhileAllBeforeItWereEqual) {
    // Differs at i_C: the missing i_ST is never asked for.
    EXPECT_EQ(set_properties("a", SampleRecord("a").set("serial_no", "S").set("i_C", "FR").values()), 0);
    // Differs at serial_no.
    EXPECT_EQ(set_properties("b", SampleRecord("b").values()), 0);
    EXPECT_TRUE(log.warnings().empty());
    // The temporary view lives to the end of this statement, long enough for the comparison.
    EXPECT_EQ(StoreView().groups(), (Strings{"hand", "a", "b"}));
    expect_store_file_sound();

    // Equal up to i_C: now i_ST must be read, and it is missing.
    const std::string before = test::read_file(store_path());
    EXPECT_EQ(set_properties("c", SampleRecord("c").set("serial_no", "S").set("i_C", "DE").values()), 1);
    // The file has gained two groups since, but the message depends only on the group and key that
    // fail, so the original content still gives the right text.
    EXPECT_EQ(log.warnings(), Strings{props::read_failure(content, "hand", "i_ST")});
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
    EXPECT_EQ(test::read_file(store_path()), before);
}

// The scan reads serial_no first in every group, so nothing it could find later avoids this
// failure. Storing under "a" itself fails too, although that call would have replaced the
// incomplete group.
TEST_F(StoreProperties, GroupWithoutSerialNumberFailsEveryStore) {
    const std::string content = "[a]\ntype=t\n";
    test::write_file(store_path(), content);
    EXPECT_EQ(set_properties("b", SampleRecord("b").values()), 1);
    EXPECT_EQ(set_properties("a", props::all_null()), 1);
    const std::string message = props::read_failure(content, "a", "serial_no");
    // Both failures are logged, even though the first one already left an error pending.
    EXPECT_EQ(log.warnings(), (Strings{message, message}));
    EXPECT_STREQ(cert_util_error_msg(), message.c_str());
    EXPECT_EQ(test::read_file(store_path()), content);
}

TEST_F(StoreProperties, BadEscapeInAStoredSerialNumberFailsTheScan) {
    // The stored value is an S followed by a lone backslash, which the key-file format cannot
    // unescape.
    const std::string content = "[a]\nserial_no=S\\\n";
    test::write_file(store_path(), content);
    EXPECT_EQ(set_properties("b", SampleRecord("b").values()), 1);
    EXPECT_EQ(log.warnings(), Strings{props::read_failure(content, "a", "serial_no")});
    EXPECT_EQ(test::read_file(store_path()), content);
}

TEST_F(StoreProperties, CommentsOfTheStoreSurvive) {
    test::write_file(store_path(), "# written by hand\n[a]\n# about a\nserial_no=1\n");
    ASSERT_EQ(set_properties("b", SampleRecord("b").values()), 0);
    StoreView store;
    EXPECT_EQ(store.groups(), (Strings{"a", "b"}));
    // A null group asks for the comment at the top of the file; GLib returns it without the "#".
    EXPECT_EQ(store.comment(nullptr), " written by hand\n");
    std::string text = test::read_file(store_path());
    // The comment inside the group is looked for in the raw text, which also shows that it still
    // stands directly above its key.
    EXPECT_NE(text.find("# about a\nserial_no=1\n"), std::string::npos) << text;
    expect_store_file_sound();
}

TEST_F(StoreProperties, PemWithLineBreaksIsOneLineAndReadsBackUnchanged) {
    // The text mixes what the format has to escape: line feeds, a tab, a backslash, a line that
    // starts with blanks and a carriage return.
    const char *pem = "-----BEGIN CERTIFICATE-----\nMIIB\tx\\y\n  indented\r\n-----END CERTIFICATE-----\n";
    ASSERT_EQ(set_properties("p", SampleRecord("p").set("pem", pem).values()), 0);

    std::string text = test::read_file(store_path());
    // The leading line feed ties the match to the start of a line. The search for the line's end
    // begins at + 1, or it would find that same line feed again.
    auto at = text.find("\npem=");
    ASSERT_NE(at, std::string::npos);
    auto end = text.find('\n', at + 1);
    // The END marker can lie on this line only if the line breaks before it were written as
    // escapes.
    EXPECT_NE(text.substr(at, end - at).find("-----END CERTIFICATE-----"), std::string::npos)
        << "the PEM text spans more than one line:\n"
        << text;

    Arrays arrays(false, {"pem"});
    ASSERT_EQ(arrays.read("p"), 0);
    EXPECT_EQ(arrays.key("pem"), std::vector<props::Value>{std::string(pem)});
}

// Storing, reading all and reading one id on a zero-byte store file.
void expect_empty_store_rules(test::LogCapture &log) {
    const std::string message = "Failed to open file '" + store_path() + "', File is empty";

    Arrays one;
    // Asking for one id in an empty file is a failure with a message of its own, not an unknown
    // id.
    EXPECT_EQ(one.read("a"), 1);
    EXPECT_EQ(log.warnings(), Strings{message});
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
    EXPECT_STREQ(cert_util_error_msg(), message.c_str());
    EXPECT_EQ(one.sizes(), std::vector<int>(26, 0));

    cert_util_clear_error();
    log.clear();
    Arrays all;
    // Reading everything from the same file succeeds, as there are simply no records to return.
    EXPECT_EQ(all.read(nullptr), 0);
    EXPECT_EQ(all.sizes(), std::vector<int>(26, 0));

    EXPECT_EQ(set_properties("a", SampleRecord("a").values()), 0);
    EXPECT_EQ(StoreView().groups(), Strings{"a"});
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
    expect_store_file_sound();
}

TEST_F(StoreProperties, EmptyStoreFile) {
    // These two checks confirm the starting state from the fixture, so that a failure further down
    // is not blamed on the library.
    ASSERT_EQ(test::file_info(store_path()).mode, 0660u);
    ASSERT_EQ(test::read_file(store_path()), "");
    expect_empty_store_rules(log);
}

TEST_F(StoreProperties, EmptyStoreFileUnderAGermanLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed here";
    // The locale belongs to the whole process. Restoring it in a destructor covers every way out
    // of the test, so later tests do not inherit the German one.
    struct RestoreLocale {
        ~RestoreLocale() { std::setlocale(LC_ALL, "C"); }
    } restore;
    // The same helper runs unchanged, so the expected messages are the English ones under this
    // locale too.
    expect_empty_store_rules(log);
}

TEST_F(StoreProperties, MissingStoreFailsAtTheLockAndIsNotCreated) {
    // The store file doubles as the lock file, so without it a call fails before anything is
    // loaded.
    ASSERT_EQ(::unlink(store_path().c_str()), 0);
    const Strings lock_message{"Failed to open certificate service lock file '" + store_path() +
                               "': No such file or directory\n"};

    EXPECT_EQ(set_properties("a", SampleRecord("a").values()), 1);
    EXPECT_EQ(log.warnings(), lock_message);
    // A lock failure is only logged: the error code stays 0 and the message empty.
    EXPECT_EQ(cert_util_error_code(), 0u);
    EXPECT_STREQ(cert_util_error_msg(), "");
    EXPECT_FALSE(test::exists(store_path()));

    log.clear();
    // An error set in advance shows that a read failing at the lock does not touch the pending one
    // either.
    cert_util_error_code_msg(42, "pending");
    Arrays arrays;
    EXPECT_EQ(arrays.read(nullptr), 1);
    EXPECT_EQ(arrays.sizes(), std::vector<int>(26, 0));
    EXPECT_EQ(log.warnings(), lock_message);
    EXPECT_EQ(cert_util_error_code(), 42u);
    EXPECT_STREQ(cert_util_error_msg(), "pending");
    EXPECT_FALSE(test::exists(store_path()));
}

TEST_F(StoreProperties, StoreThatDoesNotLoadIsReportedWithGLibsCodeAndMessage) {
    const std::string content = "no group here\n";
    test::write_file(store_path(), content);
    // The probe loads the same file with GLib directly, so the expected code and text need not be
    // spelled out here.
    GKeyFile *probe = g_key_file_new();
    GError *error = nullptr;
    ASSERT_FALSE(g_key_file_load_from_file(probe, store_path().c_str(), G_KEY_FILE_KEEP_COMMENTS, &error));
    // The message is copied because g_error_free releases the original.
    const std::string glib = error->message;
    const int code = error->code;
    g_error_free(error);
    g_key_file_unref(probe);

    EXPECT_EQ(set_properties("a", SampleRecord("a").values()), 1);
    Arrays arrays;
    EXPECT_EQ(arrays.read(nullptr), 1);
    // With no array wanted there is nothing to read, yet the file is still loaded, so the call
    // fails as well.
    Arrays none(false, {});
    EXPECT_EQ(none.read(nullptr), 1);
    const std::string open = "Failed to open file '" + store_path() + "', ";
    // Storing puts GLib's error code in front of its message; the two reads give the message
    // alone.
    EXPECT_EQ(log.warnings(), (Strings{open + std::to_string(code) + " " + glib, open + glib, open + glib}));
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
    EXPECT_EQ(test::read_file(store_path()), content);
}

TEST_F(StoreProperties, PendingErrorStaysWhileEveryFailureIsLogged) {
    ASSERT_EQ(set_properties("a", SampleRecord("a").values()), 0);
    // The first error stays until it is cleared. None of the four failures below may replace code
    // 77, but each must still be logged.
    cert_util_error_code_msg(77, "pending");

    EXPECT_EQ(set_properties("b", SampleRecord("a").values()), 1);  // duplicate
    Arrays unknown;
    EXPECT_EQ(unknown.read("nobody"), 1);  // unknown id
    // The file is swapped by hand for a group with a serial number and nothing else, which sets up
    // the two missing keys that follow.
    test::write_file(store_path(), "[a]\nserial_no=S\n");
    EXPECT_EQ(set_properties("c", SampleRecord("c").set("serial_no", "S").values()), 1);  // missing i_C
    Arrays partial(false, {"pem"});
    EXPECT_EQ(partial.read(nullptr), 1);  // missing pem

    EXPECT_EQ(log.warnings(), (Strings{
                                  "This certificate is already installed",
                                  "Unknown certificate id 'nobody'",
                                  props::read_failure("[a]\nserial_no=S\n", "a", "i_C"),
                                  props::read_failure("[a]\nserial_no=S\n", "a", "pem"),
                              }));
    EXPECT_EQ(cert_util_error_code(), 77u);
    EXPECT_STREQ(cert_util_error_msg(), "pending");
}

TEST_F(StoreProperties, NullIdIsRefusedAndNothingIsStored) {
    EXPECT_EQ(set_properties(nullptr, SampleRecord("a").values()), 1);
    ASSERT_EQ(log.lines().size(), 1u);
    // The level is a set of flags, so the critical bit is tested instead of comparing the whole
    // value.
    EXPECT_TRUE(log.lines()[0].level & G_LOG_LEVEL_CRITICAL);
    EXPECT_EQ(test::read_file(store_path()), "");
}

// Derives from StoreTest directly and so does without WritingTest's demand for real root. The
// stores at the end of the test need only return 0, which a failed chown does not prevent.
class StoreRefusal : public test::StoreTest {};

// A stored value that is not UTF-8 would make every later duplicate scan,
// and every read of the record, fail; one that starts with a form feed or a
// vertical tab, which the key-file writer does not escape, could come back
// without it. Such values are refused before the lock, so the refusal never
// waits for a busy store; those bytes anywhere else are kept.
TEST_F(StoreRefusal, ValueThatWouldNotReadBackIsRefusedWithoutWaitingForTheLock) {
    const std::string index_path = cert_util_get_cert_conf_full();
    test::write_file(store_path(), "# kept\n[a]\nserial_no=1\n");
    const std::string store_before = test::read_file(store_path());
    const std::string index_before = test::read_file(index_path);
    // Another process keeps the lock for two seconds. A refusal that waited for it would show up
    // against the one-second limit below.
    test::LockHolder holder(store_path(), 2s);
    ASSERT_TRUE(holder.held());
    for (const char *key : kKeyNames) {
        // In order: a byte that UTF-8 never uses, a two-byte sequence cut short, an overlong form,
        // an encoded surrogate, and then three values that begin with a form feed or vertical tab.
        for (const char *value : {"\xff", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\f x", "\vx", "\f"}) {
            SCOPED_TRACE(std::string(key) + " " + value);
            cert_util_clear_error();
            log.clear();
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(set_properties("b", SampleRecord("b").set(key, value).values()), 1);
            EXPECT_LT(test::seconds_since(start), 1.0) << "waited for the lock";
            // The helper returns a description of what differs, so an empty string means that log
            // and error are as expected.
            EXPECT_EQ(test::report_mismatch(log, CERT_UTIL_ERR_INVALID_PARAM,
                                            "Parameter to 'cert_util_set_properties'"),
                      "");
        }
    }
    EXPECT_EQ(test::read_file(store_path()), store_before);
    EXPECT_EQ(test::read_file(index_path), index_before);
    // The lock is still held after the last of the 175 refusals (25 keys with 7 values each), so
    // every one of them ran against a busy store.
    EXPECT_TRUE(test::locked_elsewhere(store_path())) << "the lock went before the last refusal";
    // Waiting for the holder to end frees the lock for the stores that follow.
    EXPECT_EQ(holder.wait(), 0);

    int n = 0;
    // The form feed or vertical tab is never the first character here; a blank or a tab in front
    // of it is enough for the value to be accepted.
    for (const char *value : {"x\f", "a\vb", " \fx", "\t\vx"}) {
        SCOPED_TRACE(value);
        const std::string id = "kept" + std::to_string(n++);
        // Tagging the record with its id gives each one its own serial number and issuer, so the
        // duplicate rule stays out of the way.
        ASSERT_EQ(set_properties(id.c_str(), SampleRecord(id).set("s_CN", value).values()), 0);
        Arrays arrays(false, {"s_CN"});
        ASSERT_EQ(arrays.read(id.c_str()), 0);
        EXPECT_EQ(arrays.key("s_CN"), std::vector<props::Value>{std::string(value)});
    }
}

// A caller that may not give files away: the store is its own and its
// directory writable to it, so only the chown fails.
TEST_F(StoreProperties, ChownFailureIsReportedButTheCallSucceeds) {
    const std::string conf = "/etc/certs/mgmt/conf";
    // The directory is handed over too, because replacing the store means creating a file beside
    // it.
    ASSERT_EQ(::chown(conf.c_str(), test::kNobodyUid, test::kNobodyGid), 0);
    ASSERT_EQ(::chown(store_path().c_str(), test::kNobodyUid, test::kNobodyGid), 0);

    // The log and the pending error change in the child's memory only, so they are checked there.
    // Each check has its own return number, which tells from the status which one failed.
    int status = test::run_unprivileged([this] {
        if (set_properties("a", SampleRecord("a").values()) != 0) return 1;
        if (log.warnings() != Strings{"Failed to chown file '" + store_path() + "'"}) return 2;
        if (cert_util_error_code() != CERT_UTIL_ERR_GENERAL) return 3;
        if (cert_util_error_msg() != "Failed to chown file '" + store_path() + "'") return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);

    test::FileInfo info = test::file_info(store_path());
    // The new file still belongs to the caller, since it could not be given away, but its mode is
    // 0660 and the record is in it.
    EXPECT_EQ(info.uid, test::kNobodyUid);
    EXPECT_EQ(info.mode, 0660u);
    EXPECT_EQ(StoreView().value("a", "pem"), "pem-a");
}

TEST_F(StoreProperties, ReplaceFailureLeavesTheOldFile) {
    // The store is writable to the caller but its directory is not, so the
    // new file cannot be made beside it.
    test::write_file(store_path(), "[old]\nserial_no=1\n");
    // Only the file changes hands here, not the directory, so the failure comes at the replacement
    // and not at the lock or the load.
    ASSERT_EQ(::chown(store_path().c_str(), test::kNobodyUid, test::kNobodyGid), 0);

    int status = test::run_unprivileged([this] {
        if (set_properties("a", SampleRecord("a").values()) != 1) return 1;
        const std::string prefix = "Failed to add update to '" + store_path() +
                                   "': " + std::to_string(G_FILE_ERROR_ACCES) + " ";
        // rfind with position 0 tests whether the warning starts with the prefix. What follows the
        // error code is GLib's own wording and is left open.
        if (log.warnings().size() != 1 || log.warnings()[0].rfind(prefix, 0) != 0) return 2;
        if (cert_util_error_code() != CERT_UTIL_ERR_GENERAL) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::read_file(store_path()), "[old]\nserial_no=1\n");
}

// The mode is set after the store has been replaced: when that fails the
// record is already written, and the call still fails.
TEST_F(StoreProperties, ModeFailureFailsTheCallWithTheRecordWritten) {
    // A child process keeps the failing fchmod away from the rest of the test run.
    int status = test::run_in_child([this] {
        // Status 99 means that the failure could not be arranged, which sets it apart from a wrong
        // result of the call.
        if (!test::fail_syscalls({SYS_fchmod}, EPERM)) return 99;
        int result = set_properties("a", SampleRecord("a").values());
        // Both mismatch texts are joined, so the child reports everything that differs and not
        // only the first finding.
        return test::child_result(test::result_mismatch(result, 1) +
                                  test::report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                                        "Failed to set file access mode: Operation not permitted"));
    });
    EXPECT_EQ(status, 0);
    // Read by the parent from the file, this shows that the failed call did not undo the
    // replacement.
    EXPECT_EQ(StoreView().value("a", "pem"), "pem-a");
    // The owner was given before the mode step failed.
    if (test::real_root()) {
        EXPECT_EQ(test::file_info(store_path()).uid, test::kWsdUid);
        EXPECT_EQ(test::file_info(store_path()).gid, test::kCertGid);
    }
}

}  // namespace
