// Adding and removing index entries, and what each failure leaves behind.
#include <cerrno>
#include <chrono>
#include <clocale>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "child_checks.h"
#include "index_fixture.h"
#include "lock_holder.h"
#include "store_calls.h"

namespace {

using namespace std::chrono_literals;
using test::Entries;
using test::LoadedKeyFile;
using test::read_file;
using test::store_record;
using test::stored_ids;
using test::Strings;
using test::write_file;

class IndexChange : public test::IndexChangeTest {};
class IndexChangeFailure : public test::IndexTest {};

// The tests compare whole log lines, so the trailing newline is part of the expected text. A
// missing file gives this line from the lock first, and then the operation's own report, which
// ends without a newline.
std::string lock_open_message(const std::string &path) {
    return "Failed to open certificate service lock file '" + path + "': No such file or directory\n";
}

TEST_F(IndexChange, AddAppendsNewIdsAndReplacesOneInPlace) {
    // The two comments and the second group are there to show what a change keeps: groups and
    // entries come through, comments do not.
    write_file(index_path, "# about the index\n[Certificates]\n# about first\nfirst=one.pem\n\n[Other]\nkeep=me\n");

    // The new id goes in before the existing one is replaced. If replacing were a removal plus an
    // append, "first" would end up behind "second", and the ordered comparison of entries below
    // would fail.
    ASSERT_EQ(cert_util_add_cert_to_cnf("second", "two.pem"), 0);
    expect_store_file(index_path);
    ASSERT_EQ(cert_util_add_cert_to_cnf("first", "uno.pem"), 0);
    expect_store_file(index_path);

    LoadedKeyFile index(index_path);
    EXPECT_EQ(index.groups(), (Strings{"Certificates", "Other"}));
    EXPECT_EQ(index.entries("Certificates"), (Entries{{"first", "uno.pem"}, {"second", "two.pem"}}));
    EXPECT_EQ(index.entries("Other"), (Entries{{"keep", "me"}}));
    EXPECT_EQ(read_file(index_path).find('#'), std::string::npos) << "comments survived a change";

    test::Listing listing = test::list_index();
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.ids, (Strings{"first", "second"}));
    EXPECT_EQ(listing.file_names, (Strings{"uno.pem", "two.pem"}));
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

TEST_F(IndexChange, AddCreatesTheMissingGroup) {
    write_file(index_path, "[Other]\nkeep=me\n");
    ASSERT_EQ(cert_util_add_cert_to_cnf("x", "x.pem"), 0);
    LoadedKeyFile index(index_path);
    // A group that has to be created goes behind those already in the file, so "Other" stays in
    // front.
    EXPECT_EQ(index.groups(), (Strings{"Other", "Certificates"}));
    EXPECT_EQ(index.entries("Certificates"), (Entries{{"x", "x.pem"}}));
    expect_store_file(index_path);
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(IndexChange, RemoveDeletesTheEntryAndTheRecordOnly) {
    for (const char *id : {"a", "b", "c"})
        ASSERT_EQ(cert_util_add_cert_to_cnf(id, (std::string(id) + ".pem").c_str()), 0);
    // Index and store deliberately disagree: "c" has an entry but no record, "Other" a record but
    // no entry. Removing "b" must leave both alone, giving a and c in the index and a and Other in
    // the store.
    write_records({"a", "b", "Other"});

    ASSERT_EQ(cert_util_remove_cert_from_cnf("b"), 0);
    EXPECT_EQ(index_entries(), (Entries{{"a", "a.pem"}, {"c", "c.pem"}}));
    LoadedKeyFile properties(properties_path);
    EXPECT_EQ(properties.groups(), (Strings{"a", "Other"}));
    EXPECT_EQ(properties.entries("a"), (Entries{{"type", "cert"}, {"serial_no", "a"}}));
    EXPECT_EQ(read_file(properties_path).find('#'), std::string::npos) << "comments survived a removal";
    expect_store_file(index_path);
    expect_store_file(properties_path);
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

TEST_F(IndexChange, RemovingTheLastEntryLeavesTheGroupEmpty) {
    ASSERT_EQ(cert_util_add_cert_to_cnf("x", "x.pem"), 0);
    write_records({"x"});
    ASSERT_EQ(cert_util_remove_cert_from_cnf("x"), 0);

    LoadedKeyFile index(index_path);
    // The group outlives its last key. A listing of the empty group then succeeds with two empty
    // lists, while looking up the removed id is an error with a record of its own.
    EXPECT_EQ(index.groups(), (Strings{"Certificates"}));
    EXPECT_TRUE(index.keys("Certificates").empty());
    test::Listing listing = test::list_index();
    EXPECT_EQ(listing.result, 0);
    EXPECT_TRUE(listing.ids.empty());
    EXPECT_TRUE(listing.file_names.empty());

    EXPECT_EQ(test::look_up("x"), "<NULL>");
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_UNKNOWN_CERT);
    EXPECT_STREQ(cert_util_error_msg(), "Unknown certificate reference 'x'");
}

// Ids that the key-file format would refuse, mangle or misread as they are,
// each paired with a file name that needs the format's escapes.
TEST_F(IndexChange, AwkwardIdsGoThroughEveryOperation) {
    // Two positions matter. "Encoding" has to be the first key of the first group to be at risk,
    // and "plain-id_1.x" has to stay last because names.back() is compared with it below. New ids
    // belong between them.
    const Strings ids = {
        "Encoding",  // first: the parser reads a key of that name in the first group as its header
        "",
        "=",
        "[",
        "]",
        "#",
        "#x",
        ";",
        " lead",
        "trail ",
        "in ner",
        "\n",
        "a\nb",
        "\t",
        "%",
        "%41",
        "/",
        "a/b",
        "key[de]",
        "gr\xc3\xbc\xc3\x9f",
        "\xff\xfe",
        "plain-id_1.x",
    };
    // The names are the keys under which the index stores the ids, one per id and in the same
    // order. The later checks on index keys and store groups rely on that pairing.
    Strings file_names, names;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The number makes each file name unique, so a lookup that lands on another id's entry
        // shows up. For i = 3 the name is a space, "file 3", a tab, "with", a newline, "breaks"
        // and one backslash.
        file_names.push_back(" file " + std::to_string(i) + "\twith\nbreaks\\");
        names.push_back(add_and_learn_name(ids[i], file_names[i]));
        // Reloading after each addition ties a broken file to the id that broke it. A single check
        // after the loop could only say that one of them did.
        LoadedKeyFile index(index_path);
        ASSERT_TRUE(index.loaded()) << "after adding id '" << ids[i] << "': " << index.error();
        expect_store_file(index_path);
    }
    // If two ids were stored under one key, the second addition would replace the first entry. The
    // set would then hold fewer names than there are ids.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), ids.size()) << "two ids share one key";
    EXPECT_EQ(names.back(), "plain-id_1.x") << "a plain id is stored as itself";
    EXPECT_EQ(LoadedKeyFile(index_path).keys(group), names);

    test::Listing listing = test::list_index();
    EXPECT_EQ(listing.result, 0);
    // The listing has to return the original ids, not the stored names, and in the order they were
    // added.
    EXPECT_EQ(listing.ids, ids);
    EXPECT_EQ(listing.file_names, file_names);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(test::look_up(ids[i]), file_names[i]) << "id '" << ids[i] << "'";

    // The same ids as the store's groups, through its own writer and reader.
    for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(store_record(ids[i], "serial-" + std::to_string(i)), 0) << "id '" << ids[i] << "'";
    // The store's groups carry the same names as the index's keys. A removal gets one id and has
    // to find both the entry and the record by it.
    EXPECT_EQ(LoadedKeyFile(properties_path).groups(), names);
    // Without an id every stored id comes back in order; with one, only that id does. An id that
    // matched a second record would return a longer list in the loop below.
    EXPECT_EQ(stored_ids(nullptr), ids);
    for (const auto &id : ids) EXPECT_EQ(stored_ids(id.c_str()), Strings{id}) << "id '" << id << "'";

    // The removals run in the order of the additions, so both files are rewritten with each
    // shorter remainder until no key and no record is left.
    for (const auto &id : ids) EXPECT_EQ(cert_util_remove_cert_from_cnf(id.c_str()), 0) << "id '" << id << "'";
    LoadedKeyFile index(index_path);
    ASSERT_TRUE(index.loaded()) << index.error();
    EXPECT_TRUE(index.keys(group).empty());
    EXPECT_TRUE(LoadedKeyFile(properties_path).groups().empty());
    expect_store_file(index_path);
    expect_store_file(properties_path);
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

// A caller that may not give files away: the change is made and reported
// as made, with the chown failure on record.
TEST_F(IndexChange, ChownFailureDoesNotFailTheChange) {
    write_file(index_path, "[Certificates]\nold=old.pem\n");
    write_records({"old"});
    // The caller must be able to create files in these directories and open both existing files
    // for writing. With less than that the call would already fail at the lock or the replacement
    // and never reach the chown.
    for (const auto &dir : {"/etc/certs/mgmt/store", "/etc/certs/mgmt/conf"}) ASSERT_EQ(::chmod(dir, 0777), 0);
    for (const auto &file : {index_path, properties_path}) ASSERT_EQ(::chmod(file.c_str(), 0666), 0);

    const std::string index_chown = "Failed to chown file '" + index_path + "'";
    const std::string properties_chown = "Failed to chown file '" + properties_path + "'";
    // The checks run in another process, where a failed expectation would not count for this test,
    // so each returns its own number: 10 to 12 for the addition, 20 to 22 for the removal. The
    // status compared below names the check that failed.
    int status = test::run_unprivileged([&] {
        log.clear();
        if (cert_util_add_cert_to_cnf("new", "new.pem") != 0) return 10;
        if (log.warnings() != Strings{index_chown}) return 11;
        if (cert_util_error_code() != CERT_UTIL_ERR_GENERAL || cert_util_error_msg() != index_chown) return 12;

        // A pending error is not overwritten by later ones. Without this the record would still
        // hold the chown failure of the addition, and the check that returns 22 would fail.
        cert_util_clear_error();
        log.clear();
        if (cert_util_remove_cert_from_cnf("old") != 0) return 20;
        // A removal tries the store's owner before the index's. Both failures are logged, but the
        // error record keeps the first, which is the store's.
        if (log.warnings() != (Strings{properties_chown, index_chown})) return 21;
        if (cert_util_error_code() != CERT_UTIL_ERR_GENERAL || cert_util_error_msg() != properties_chown) return 22;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(index_entries(), (Entries{{"new", "new.pem"}}));
    EXPECT_TRUE(LoadedKeyFile(properties_path).groups().empty());
    for (const auto &file : {index_path, properties_path}) {
        test::FileInfo info = test::file_info(file);
        // The unprivileged caller created the replacement files and could not pass them on, so
        // they belong to it. Mode 0660 instead of the 0666 set above shows that these are no
        // longer the old files.
        EXPECT_EQ(info.uid, test::kNobodyUid) << file;
        EXPECT_EQ(info.mode, 0660u) << file;
    }
}

// A caller that may write the index but not create files beside it.
TEST_F(IndexChange, FailedReplacementLeavesTheIndexAsItWas) {
    const std::string before = "# kept\n[Certificates]\nold=old.pem\n";
    write_file(index_path, before);
    // With the index writable for everyone the lock succeeds, so the call gets as far as creating
    // the replacement file and fails there.
    ASSERT_EQ(::chmod(index_path.c_str(), 0666), 0);
    // This is only the start of the message, since the rest contains a generated file name. The
    // check with rfind at position 0 accepts it at the very beginning of the warning and nowhere
    // else.
    const std::string expected = "Failed to add update '" + index_path + "': 2 Failed to create file " +
                                 test::kOpenQuote + index_path + ".";
    int status = test::run_unprivileged([&] {
        log.clear();
        if (cert_util_add_cert_to_cnf("new", "new.pem") != 1) return 10;
        Strings warnings = log.warnings();
        if (warnings.size() != 1 || warnings[0].rfind(expected, 0) != 0) return 11;
        if (warnings[0].find("Permission denied") == std::string::npos) return 12;
        if (cert_util_error_code() != CERT_UTIL_ERR_GENERAL || cert_util_error_msg() != warnings[0]) return 13;
        return 0;
    });
    EXPECT_EQ(status, 0);
    // The comment line in the seed would be lost in any rewrite, so equal bytes mean that the file
    // was not replaced by an equivalent one.
    EXPECT_EQ(read_file(index_path), before);
}

// A file that this caller may read but not open for writing cannot be
// locked: the change fails with the lock's log line and then its own report.
TEST_F(IndexChange, FileThatCannotBeLockedIsReported) {
    // Mode 0644 lets the unprivileged caller read but not write, 0666 lets it do both. In the
    // third case the index can be locked and the store cannot, and the index must still be
    // unchanged: a removal needs both locks before it writes either file.
    struct Case {
        const char *label;
        mode_t index_mode, properties_mode;
        std::string unlockable;
        std::function<int()> change;
    } const cases[] = {
        {"adding", 0644, 0666, index_path, [] { return cert_util_add_cert_to_cnf("y", "y.pem"); }},
        {"removing", 0644, 0666, index_path, [] { return cert_util_remove_cert_from_cnf("x"); }},
        {"removing, store", 0666, 0644, properties_path, [] { return cert_util_remove_cert_from_cnf("x"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Both files are written anew for each case, and the modes are set afterwards so that they
        // apply to the files the change will meet.
        write_file(index_path, "[Certificates]\nx=x.pem\n");
        write_records({"x"});
        ASSERT_EQ(::chmod(index_path.c_str(), c.index_mode), 0);
        ASSERT_EQ(::chmod(properties_path.c_str(), c.properties_mode), 0);
        const std::string index_before = read_file(index_path);
        const std::string properties_before = read_file(properties_path);
        const std::string report = "Failed to lock file '" + c.unlockable + "'";
        const Strings warnings = {"Failed to open certificate service lock file '" + c.unlockable +
                                      "': Permission denied\n",
                                  report};
        log.clear();
        // The change has to run without privileges, because root could open both files for writing
        // whatever their modes say.
        EXPECT_EQ(0, test::run_unprivileged([&] {
                      std::string mismatch = test::result_mismatch(c.change(), 1);
                      if (log.warnings() != warnings) mismatch += "other warnings; ";
                      if (cert_util_error_code() != CERT_UTIL_ERR_GENERAL || cert_util_error_msg() != report)
                          mismatch += "other record; ";
                      return test::child_result(mismatch);
                  }));
        // These comparisons run in the parent, after the child has ended, and cover both files
        // even when only one of them could not be locked.
        EXPECT_EQ(read_file(index_path), index_before);
        EXPECT_EQ(read_file(properties_path), properties_before);
    }
}

// The mode steps come after the files have been replaced: when they fail the
// change is on disc, the call fails, and the steps after them do not run.
TEST_F(IndexChange, ModeFailureFailsTheCallWithTheChangeWritten) {
    const std::string message = "Failed to set file access mode: Operation not permitted";
    // The failing fchmod is confined to a child, so the test process can go on changing files
    // normally. Status 99 means that the failure could not be set up, which keeps it apart from a
    // wrong result of the change.
    auto with_chmod_failing = [this, &message](const std::function<int()> &change) {
        return test::run_in_child([&] {
            if (!test::fail_syscalls({SYS_fchmod}, EPERM)) return 99;
            int result = change();
            return test::child_result(test::result_mismatch(result, 1) +
                                      test::report_mismatch(log, CERT_UTIL_ERR_GENERAL, message));
        });
    };

    // Adding: the index is written, but not given to wsd:cert.
    EXPECT_EQ(with_chmod_failing([] { return cert_util_add_cert_to_cnf("x", "x.pem"); }), 0);
    EXPECT_EQ(index_entries(), (Entries{{"x", "x.pem"}}));
    // The test runs as root, so uid 0 is what the rewrite itself leaves. It shows that the change
    // of owner, which comes after the mode step, did not happen.
    EXPECT_EQ(test::file_info(index_path).uid, 0u);

    // Removing: both files are rewritten; the index keeps the owner its
    // rewrite gave it.
    ASSERT_EQ(cert_util_add_cert_to_cnf("x", "x.pem"), 0);
    // The store needs a record of "x" for the removal to reach the mode step; without one it would
    // fail earlier. "y" shows that only the requested record goes.
    write_records({"x", "y"});
    EXPECT_EQ(with_chmod_failing([] { return cert_util_remove_cert_from_cnf("x"); }), 0);
    EXPECT_TRUE(index_entries().empty());
    EXPECT_EQ(LoadedKeyFile(properties_path).groups(), Strings{"y"});
    // The store got its owner before the mode step that failed, the index would have got its owner
    // after it. The two different uids pin down that order.
    EXPECT_EQ(test::file_info(properties_path).uid, test::kWsdUid);
    EXPECT_EQ(test::file_info(index_path).uid, 0u);
}

TEST_F(IndexChangeFailure, AnUnloadableIndexChangesNothing) {
    // The error is the tail of the report, a number and the message text, and follows the path in
    // the expected string.
    struct Case {
        const char *name;
        const char *content;  // nullptr: no index file
        std::string error;
    } cases[] = {
        {"missing", nullptr, "4 No such file or directory"},
        {"empty", "", "1 File is empty"},
        {"key before any group", "stray=1\n[Certificates]\n", "4 Key file does not start with a group"},
    };
    for (const auto &c : cases) {
        // Each kind of bad index is tried with both operations, since adding and removing have to
        // report a failed load in the same way.
        for (int removal = 0; removal < 2; ++removal) {
            SCOPED_TRACE(std::string(c.name) + (removal ? ", removal" : ", adding"));
            if (c.content)
                write_file(index_path, c.content);
            else
                ::unlink(index_path.c_str());
            // The store holds a record of "x", so a removal that went on after the failed load
            // would have something to delete, and the comparison at the end would notice.
            write_records({"x"});
            const std::string properties_before = read_file(properties_path);
            cert_util_clear_error();
            log.clear();

            int result = removal ? cert_util_remove_cert_from_cnf("x") : cert_util_add_cert_to_cnf("x", "x.pem");
            EXPECT_EQ(result, 1);
            const std::string report = "Failed to open file '" + index_path + "', " + c.error;
            Strings expected = {report};
            // A missing index is noticed twice. The lock logs that it cannot open the file, the
            // call goes on to load it, and that failure gives the second warning and the error
            // record. The other two files can be locked and give one warning.
            if (!c.content) expected.insert(expected.begin(), lock_open_message(index_path));
            EXPECT_EQ(log.warnings(), expected);
            EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
            EXPECT_EQ(cert_util_error_msg(), report);
            if (c.content) {
                EXPECT_EQ(read_file(index_path), c.content);
            } else {
                // A failed addition must not create the index either.
                EXPECT_FALSE(test::exists(index_path));
            }
            EXPECT_EQ(read_file(properties_path), properties_before);
        }
    }
}

TEST_F(IndexChangeFailure, RemovalWithoutTheEntryChangesNothing) {
    // In the second case the key "x" does exist, but under another group. It must not be taken for
    // an entry, so the removal fails there as well.
    struct Case {
        const char *name;
        const char *index;
        std::string error;
        bool with_store;  // without one, the store is never even tried
    } cases[] = {
        {"missing key", "# kept\n[Certificates]\nother=o.pem\n",
         "3 Key file does not have key " + test::quoted("x") + " in group " + test::quoted("Certificates"), true},
        {"missing group", "# kept\n[Other]\nx=o.pem\n",
         "4 Key file does not have group " + test::quoted("Certificates"), true},
        {"missing key, no store", "[Certificates]\nother=o.pem\n",
         "3 Key file does not have key " + test::quoted("x") + " in group " + test::quoted("Certificates"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(index_path, c.index);
        if (c.with_store)
            write_records({"x"});
        else
            ::unlink(properties_path.c_str());
        const std::string properties_before = c.with_store ? read_file(properties_path) : "";
        cert_util_clear_error();
        log.clear();

        EXPECT_EQ(cert_util_remove_cert_from_cnf("x"), 1);
        const std::string report = "Failed to delete key 'x', " + c.error;
        // One warning is all that may appear, also when there is no store. Trying to lock a
        // missing store would log a line of its own, so its absence shows that the entry is looked
        // up before the store is touched.
        EXPECT_EQ(log.warnings(), Strings{report});
        EXPECT_EQ(cert_util_error_msg(), report);
        EXPECT_EQ(read_file(index_path), c.index);
        // A store that was absent must not come into being through the failed removal.
        EXPECT_EQ(test::exists(properties_path), c.with_store);
        if (c.with_store) {
            EXPECT_EQ(read_file(properties_path), properties_before);
        }
    }
}

// Once the index is rewritten the entry stays gone, whatever the store does.
TEST_F(IndexChangeFailure, StoreFailuresAfterTheIndexIsRewritten) {
    // The last line in "logged" is also the one expected in the error record. Only the missing
    // store has two: its lock cannot be opened, which does not stop the removal, and then loading
    // it fails.
    struct Case {
        const char *name;
        const char *store;  // nullptr: no store file; "records": a record of another id
        Strings logged;
    } cases[] = {
        {"record missing",
         "records",
         {"Failed to delete group 'x', 4 Key file does not have group " + test::quoted("x")}},
        {"store empty", "", {"Failed to open file '" + properties_path + "', 1 File is empty"}},
        {"store unparsable",
         "stray=1\n[x]\n",
         {"Failed to open file '" + properties_path + "', 4 Key file does not start with a group"}},
        {"store missing",
         nullptr,
         {lock_open_message(properties_path),
          "Failed to open file '" + properties_path + "', 4 No such file or directory"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(index_path, "[Certificates]\nkeep=k.pem\nx=x.pem\n");
        // The mode is set to 0644 so that the 0660 found afterwards can only come from the
        // rewrite.
        ASSERT_EQ(::chmod(index_path.c_str(), 0644), 0);
        if (!c.store)
            ::unlink(properties_path.c_str());
        else if (std::string(c.store) == "records")
            write_records({"keep"});
        else
            write_file(properties_path, c.store);
        const bool had_store = test::exists(properties_path);
        const std::string properties_before = had_store ? read_file(properties_path) : "";
        cert_util_clear_error();
        log.clear();

        // The result is 1 although the entry is gone. Calling again would not finish the job: the
        // key is then missing, and the removal stops before it reaches the store.
        EXPECT_EQ(cert_util_remove_cert_from_cnf("x"), 1);
        EXPECT_EQ(log.warnings(), c.logged);
        EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
        EXPECT_EQ(cert_util_error_msg(), c.logged.back());
        EXPECT_EQ(index_entries(), (Entries{{"keep", "k.pem"}}));
        // Neither owner nor mode was set after the failure: the rewrite
        // created the file with this mode, owned by whoever wrote it.
        EXPECT_EQ(test::file_info(index_path).mode, 0660u);
        // A completed removal would have handed the index to another owner, so the writer's own
        // uid shows that the call stopped at the store.
        EXPECT_EQ(test::file_info(index_path).uid, ::geteuid());
        EXPECT_EQ(test::exists(properties_path), had_store);
        if (had_store) {
            EXPECT_EQ(read_file(properties_path), properties_before);
        }
    }
}

// The empty store is told by its length, not by a parser message that a
// locale would translate.
TEST_F(IndexChangeFailure, EmptyStoreUnderAGermanLocale) {
    // The locale applies to the whole process. It is put back before the first expectation, so
    // neither the checks nor later tests run under the German one.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "this machine has no de_DE.UTF-8 locale";
    write_file(index_path, "[Certificates]\nx=x.pem\n");
    int result = cert_util_remove_cert_from_cnf("x");
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(result, 1);
    const std::string report = "Failed to open file '" + properties_path + "', 1 File is empty";
    EXPECT_EQ(log.warnings(), Strings{report});
    EXPECT_EQ(cert_util_error_msg(), report);
    // The index is rewritten before the store is found to be empty, so the entry is gone despite
    // the failure.
    EXPECT_TRUE(index_entries().empty());
}

TEST_F(IndexChangeFailure, PendingErrorStaysWhileEveryFailureIsLogged) {
    // The key "b c" is not a name the index would write for an id, and it cannot be decoded. That
    // one key fails the listing and even the lookup of "a", whose own entry is fine.
    write_file(index_path, "[Certificates]\na=1\nb c=2\n");
    cert_util_error_code_msg(42, "pending");

    EXPECT_EQ(cert_util_remove_cert_from_cnf("nobody"), 1);
    EXPECT_EQ(test::list_index().result, 1);
    EXPECT_EQ(test::look_up("a"), "<NULL>");
    ::unlink(index_path.c_str());
    EXPECT_EQ(cert_util_add_cert_to_cnf("x", "x.pem"), 1);

    // The five lines follow the calls: one from the removal, one each from the listing and the
    // lookup, and two from the addition, which meets a missing index both when locking and when
    // loading.
    EXPECT_EQ(log.warnings(), (Strings{"Failed to delete key 'nobody', 3 Key file does not have key " +
                                           test::quoted("nobody") + " in group " + test::quoted("Certificates"),
                                       "Failed to decode certificate id", "Failed to decode certificate id",
                                       lock_open_message(index_path),
                                       "Failed to open file '" + index_path + "', 4 No such file or directory"}));
    // The record still holds the code and text set at the start. Only cert_util_clear_error makes
    // room for a new one, so callers see the first failure and the log has the rest.
    EXPECT_EQ(cert_util_error_code(), 42u);
    EXPECT_STREQ(cert_util_error_msg(), "pending");
}

// A file name that is not UTF-8 would make every later listing and lookup
// fail; one that starts with a form feed or a vertical tab, which the
// key-file writer does not escape, could come back without it. Such names are
// refused before the lock, so the refusal never waits for a busy index;
// those bytes anywhere else are kept.
TEST_F(IndexChangeFailure, FileNameThatWouldNotReadBackIsRefusedWithoutWaitingForTheLock) {
    write_file(index_path, "[Certificates]\nx=x.pem\n");
    write_records({"x"});
    const std::string index_before = read_file(index_path);
    const std::string properties_before = read_file(properties_path);
    // The lock is held for two seconds and each refusal has to come within one, so a call that
    // queued for the lock would be noticed.
    test::LockHolder holder(index_path, 2s);
    ASSERT_TRUE(holder.held());
    // The first four are invalid UTF-8: a byte that never occurs, a two-byte sequence cut short,
    // an overlong form (C0 AF would give 2F, a slash) and an encoded surrogate (ED A0 80 would
    // give D800). The others start with a form feed or a vertical tab.
    for (const char *file_name : {"\xff", "x.pem\xC3", "\xC0\xAF", "\xED\xA0\x80", "\f x.pem", "\vx.pem", "\f"}) {
        SCOPED_TRACE(file_name);
        cert_util_clear_error();
        log.clear();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(cert_util_add_cert_to_cnf("y", file_name), 1);
        EXPECT_LT(test::seconds_since(start), 1.0) << "waited for the lock";
        EXPECT_EQ(test::report_mismatch(log, CERT_UTIL_ERR_INVALID_PARAM,
                                        "Parameter to 'cert_util_add_cert_to_cnf'"),
                  "");
    }
    EXPECT_EQ(read_file(index_path), index_before);
    EXPECT_EQ(read_file(properties_path), properties_before);
    // The timings mean something only if the lock was held throughout. Had it been released early,
    // a call that does wait for it would have been just as quick.
    EXPECT_TRUE(test::locked_elsewhere(index_path)) << "the lock went before the last refusal";
    // The additions below need the lock, so the holder has to be finished first.
    EXPECT_EQ(holder.wait(), 0);

    // Here the two bytes are last, in the middle, or behind a leading space or tab, so they are
    // not the first byte. The id is the same each time, so every round replaces the previous name
    // and the lookup must return the new one.
    for (const std::string file_name : {"x.pem\f", "a\vb.pem", " \fx.pem", "\t\vx.pem"}) {
        SCOPED_TRACE(file_name);
        ASSERT_EQ(cert_util_add_cert_to_cnf("kept", file_name.c_str()), 0);
        EXPECT_EQ(test::look_up("kept"), file_name);
    }
}

TEST_F(IndexChangeFailure, NullArgumentsAreRefused) {
    const std::string before = read_file(index_path);
    // Each of the two listing calls gets this as its one valid output. It has to be null at the
    // end, since a refused call must not write to the argument that was fine.
    GPtrArray *array = nullptr;
    EXPECT_EQ(cert_util_add_cert_to_cnf(nullptr, "f"), 1);
    EXPECT_EQ(cert_util_add_cert_to_cnf("x", nullptr), 1);
    EXPECT_EQ(cert_util_remove_cert_from_cnf(nullptr), 1);
    EXPECT_EQ(cert_util_get_ids_and_file_names(nullptr, &array), 1);
    EXPECT_EQ(cert_util_get_ids_and_file_names(&array, nullptr), 1);
    EXPECT_EQ(cert_util_get_file_from_id(nullptr), nullptr);
    EXPECT_EQ(array, nullptr);

    int criticals = 0;
    for (const auto &line : log.lines()) criticals += (line.level & G_LOG_LEVEL_CRITICAL) != 0;
    // Each of the six calls logs one critical message and nothing else. Unlike other failures, a
    // null argument gives no warning and leaves the error record empty.
    EXPECT_EQ(criticals, 6);
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
    EXPECT_EQ(read_file(index_path), before);
}

}  // namespace
