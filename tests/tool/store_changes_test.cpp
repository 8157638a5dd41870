// Installs, removals and imports on a store that others may have left in a
// state of their own (an index that does not list, a record that does not
// read or that no entry names, a certificate that shares only serial number
// and issuer with an installed one), and in surroundings that turn against
// the tool (missing accounts, a closed standard error, fatal warnings).
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "certificate.h"
#include "exit_status.h"
#include "file_stamp.h"
#include "key_file_view.h"
#include "store_changes.h"
#include "tool_support.h"

namespace tooltest {
namespace {

const std::string kCaFolder = "/etc/certs/mgmt/ca/";

void remove_lines_starting(const std::string &file, const std::string &prefix) {
    std::istringstream in(test::read_file(file));
    std::string kept, line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) != 0) kept += line + "\n";
    test::write_file(file, kept);
}

void replace_text(const std::string &file, const std::string &from, const std::string &to) {
    std::string text = test::read_file(file);
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    test::write_file(file, text.replace(at, from.size(), to));
}

// A key that no id encodes to: the index then no longer lists.
void add_foreign_index_key() {
    test::write_file(cert_util_get_cert_conf_full(),
                     test::read_file(cert_util_get_cert_conf_full()) + "not an id=x.pem\n");
}

std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (Fields &row : json_objects(cert_util({"list", "--json"}).out)) ids.push_back(row["id"]);
    return ids;
}

std::size_t der_size(const std::string &pem) {
    TempDir out;
    openssl({"x509", "-in", pem, "-outform", "DER", "-out", out / "c.der"});
    struct stat st {};
    return ::stat((out / "c.der").c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

class StoreChangesTest : public ToolTest {
protected:
    std::string make(const std::string &name, const std::string &subject,
                     const std::vector<std::string> &more = {}) {
        std::vector<std::string> args = {"-pkeyopt", "ec_paramgen_curve:P-256"};
        args.insert(args.end(), more.begin(), more.end());
        return make_certificate(dir, name, "ec", subject, args);
    }

    // A certificate whose DER form has exactly `size` bytes: an ed25519 key
    // and signature have fixed sizes, a comment extension makes up the rest.
    std::string of_der_size(const std::string &name, std::size_t size) {
        auto with_comment = [&](std::size_t length) {
            return make_certificate(dir, name, "ed25519", "/CN=" + name,
                                    {"-set_serial", "1", "-addext", "nsComment=" + std::string(length, 'c')});
        };
        const std::size_t first = size - 400;
        std::string pem = with_comment(first + size - der_size(with_comment(first)));
        EXPECT_EQ(der_size(pem), size);
        return pem;
    }

    TempDir dir;
};

// Only "no such id" makes an id free: an index that does not list says
// nothing about it, and the install is refused before any step.
TEST_F(StoreChangesTest, AnIndexThatDoesNotListRefusesTheInstall) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "first", make("first", "/CN=first")}).status, 0);
    std::string second = make("second", "/CN=second");
    add_foreign_index_key();
    std::string before = store_snapshot();
    for (const char *id : {"first", "second"}) {
        Outcome outcome = cert_util({"install", "--type", "ca", id, second});
        EXPECT_EQ(outcome.status, 1) << id << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("Failed to decode certificate id"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(store_snapshot(), before) << id;
    }
}

// An undo that cannot look whether the entry is gone keeps the file that the
// entry may name, and says so.
TEST_F(StoreChangesTest, AnUndoThatCannotCheckSaysWhatItLeft) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "first", make("first", "/CN=first")}).status, 0);
    std::vector<tool::Certificate> certificates;
    tool::Record record;
    std::string why, path;
    ASSERT_TRUE(tool::read_certificates(test::read_file(make("second", "/CN=second")), certificates, why)) << why;
    ASSERT_TRUE(tool::record_of(certificates[0].get(), "ca", record, why)) << why;
    // The index stops listing after the tool's check and cannot be
    // replaced: the index step fails, and the undo's look at the index too.
    add_foreign_index_key();
    BindMount pinned(cert_util_get_cert_conf_full(), false);

    tool::StoreFolders folders;
    ASSERT_NE(folders.of_type("ca"), nullptr);
    testing::internal::CaptureStderr();
    int status = tool::install_certificate(*folders.of_type("ca"), "second", record,
                                           tool::fingerprint(certificates[0].get()), path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("cannot add 'second' to the index"), std::string::npos) << err;
    EXPECT_NE(err.find("could not check"), std::string::npos) << err;
    EXPECT_NE(err.find("its record is kept"), std::string::npos) << err;
    EXPECT_NE(err.find("'" + kCaFolder + "second.pem' is kept"), std::string::npos) << err;
    EXPECT_TRUE(test::exists(kCaFolder + "second.pem"));
}

// A batch install undoes, for each certificate, what it did before the step
// that failed for it: a key file that cannot be replaced fails every
// certificate, and the store is as it was; a copy that only the library's own
// rule finds is taken back alone.
TEST_F(StoreChangesTest, ABatchInstallUndoesWhatFailedForEachCertificate) {
    std::vector<tool::BatchInstall> made;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        std::vector<tool::Certificate> certificates;
        tool::BatchInstall item{name, {}, {}, 0, {}};
        std::string why;
        ASSERT_TRUE(
            tool::read_certificates(test::read_file(make(name, std::string("/CN=") + name)), certificates, why))
            << why;
        ASSERT_TRUE(tool::record_of(certificates[0].get(), "ca", item.record, why)) << why;
        item.fingerprint = tool::fingerprint(certificates[0].get());
        made.push_back(std::move(item));
    }
    tool::BatchInstall copy = made[0];
    copy.id = "copy";
    struct Case {
        const char *what;
        const char *pinned;  // a key file that cannot be replaced, or nullptr
        std::vector<tool::BatchInstall> batch;
        std::vector<int> statuses;
        std::string said;
    } const cases[] = {
        {"index", cert_util_get_cert_conf_full(), made, {1, 1, 1}, "cannot add 'beta' to the index"},
        {"records", cert_util_get_properties_conf_full(), made, {1, 1, 1}, "cannot store the record of 'gamma'"},
        {"a copy", nullptr, {made[0], copy, made[1]}, {0, tool::kExitAlreadyInstalled, 0}, ""},
    };
    const std::string first = make("first", "/CN=first");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::reset_store();
        ASSERT_EQ(cert_util({"install", "--type", "ca", "first", first}).status, 0);
        tool::StoreFolders folders;
        ASSERT_NE(folders.of_type("ca"), nullptr);
        const std::string before = store_snapshot();
        std::vector<tool::BatchInstall> batch = c.batch;
        testing::internal::CaptureStderr();
        {
            std::optional<BindMount> pinned;
            if (c.pinned) pinned.emplace(c.pinned, false);
            tool::install_certificates(*folders.of_type("ca"), batch);
        }
        std::string err = testing::internal::GetCapturedStderr();
        std::vector<int> statuses;
        for (const tool::BatchInstall &item : batch) statuses.push_back(item.status);
        EXPECT_EQ(statuses, c.statuses) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        if (c.pinned) {
            EXPECT_EQ(store_snapshot(), before);
            continue;
        }
        EXPECT_EQ(listed_ids(), (std::vector<std::string>{"first", "alpha", "beta"}));
        EXPECT_EQ(test::KeyFileView(cert_util_get_properties_conf_full(), G_KEY_FILE_NONE).groups(),
                  (std::vector<std::string>{"first", "alpha", "beta"}));
        for (const tool::BatchInstall &item : batch)
            EXPECT_EQ(test::exists(kCaFolder + item.id + ".pem"), item.status == 0) << item.id;
    }
}

// A record that is there but whose type does not read is no reason to take
// the entry out and report success: nothing changes.
TEST_F(StoreChangesTest, ARecordThatDoesNotReadRefusesTheRemoval) {
    std::string alpha = make("a", "/CN=alpha");
    for (const char *type : {"ca\\q", "c\xff"}) {  // an invalid escape, a byte that is not UTF-8
        test::reset_store();
        ASSERT_EQ(cert_util({"install", "--type", "ca", "a", alpha}).status, 0);
        replace_text(cert_util_get_properties_conf_full(), "type=ca\n", std::string("type=") + type + "\n");
        std::string before = store_snapshot();
        Outcome outcome = cert_util({"remove", "a"});
        EXPECT_EQ(outcome.status, 1) << type << ": " << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find("Failed to read value from key 'type'"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "") << type;
        EXPECT_EQ(store_snapshot(), before) << type;
    }
}

// Entries that name one file (an index edited by hand): the removal of one
// takes its entry and record and leaves the file, which another still names,
// and so does the replace of one. An entry of another type names a file of
// its own folder.
TEST_F(StoreChangesTest, ARemovalOrReplaceLeavesTheFileThatAnotherEntryNames) {
    for (const char *id : {"a", "b", "c", "x", "t"}) {
        std::string type = id == std::string("t") ? "trusted" : "ca";
        ASSERT_EQ(cert_util({"install", "--type", type, id, make(id, std::string("/CN=") + id)}).status, 0);
    }
    replace_text(cert_util_get_cert_conf_full(), "b=b.pem\n", "b=a.pem\n");
    replace_text(cert_util_get_cert_conf_full(), "c=c.pem\n", "c=a.pem\n");
    replace_text(cert_util_get_cert_conf_full(), "t=t.pem\n", "t=x.pem\n");
    ASSERT_EQ(std::rename("/etc/certs/mgmt/trusted/t.pem", "/etc/certs/mgmt/trusted/x.pem"), 0);
    std::string a_file = test::read_file(kCaFolder + "a.pem");

    Outcome shared = cert_util({"remove", "b"});
    EXPECT_EQ(shared.status, 1) << shared.out;
    EXPECT_NE(shared.err.find("'" + kCaFolder + "a.pem' is left: the entry 'a' names it too"), std::string::npos)
        << shared.err;
    EXPECT_EQ(test::read_file(kCaFolder + "a.pem"), a_file);
    EXPECT_EQ(cert_util({"show", "b"}).status, 3);
    EXPECT_EQ(cert_util({"export", "a"}).out, a_file);

    Outcome replaced = cert_util({"replace", "c", make("c2", "/CN=c")});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(replaced.err.find("'" + kCaFolder + "a.pem' is left: the entry 'a' names it too"), std::string::npos)
        << replaced.err;
    EXPECT_EQ(test::read_file(kCaFolder + "a.pem"), a_file);

    Outcome own = cert_util({"remove", "x"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_FALSE(test::exists(kCaFolder + "x.pem"));
}

// A record without an index entry, as a removal cut between its two writes
// leaves it, is no installed certificate: the next install of its
// certificate, or under its id, replaces it, and says so where the library
// refused the certificate for it. Another certificate under its id replaces
// it in the store's first step, which reads the records only once: unsaid.
TEST_F(StoreChangesTest, ARecordWithoutEntryIsTakenOver) {
    std::string alpha = make("alpha", "/CN=alpha"), beta = make("beta", "/CN=beta");
    struct Case {
        std::vector<std::string> args;
        const char *id;  // the one certificate listed afterwards
        const char *s_CN;
        bool said;
    };
    const Case cases[] = {
        {{"install", "--type", "ca", "other", alpha}, "other", "alpha", true},
        {{"install", "--type", "ca", "x", alpha}, "x", "alpha", true},
        {{"install", "--type", "ca", "x", beta}, "x", "beta", false},
        {{"import", "--type", "ca", alpha}, "alpha", "alpha", true},
    };
    for (const Case &c : cases) {
        const std::string what = c.args[0] + " " + c.args[c.args.size() - 2];
        test::reset_store();
        ASSERT_EQ(cert_util({"install", "--type", "ca", "x", alpha}).status, 0);
        remove_lines_starting(cert_util_get_cert_conf_full(), "x=");
        Outcome outcome = cert_util(c.args);
        EXPECT_EQ(outcome.status, 0) << what << ": " << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err.find("replaced the record of 'x', which no index entry named") != std::string::npos,
                  c.said)
            << what << ": " << outcome.err;
        EXPECT_EQ(listed_ids(), std::vector<std::string>{c.id}) << what;
        Fields shown = json_fields(cert_util({"show", "--json", c.id}).out);
        EXPECT_EQ(shown["s_CN"], c.s_CN) << what;
        EXPECT_TRUE(test::exists(shown["file"])) << what;
        test::KeyFileView records(cert_util_get_properties_conf_full(), G_KEY_FILE_NONE);
        EXPECT_EQ(records.groups(), std::vector<std::string>{c.id}) << what;
    }
}

// A record whose name is no id cannot be taken over by id: the library's
// own rule refuses the certificate, after the tool's look found no installed
// one, and the install is undone.
TEST_F(StoreChangesTest, ARecordWhoseNameIsNoIdHoldsItsCertificate) {
    std::string alpha = make("alpha", "/CN=alpha");
    ASSERT_EQ(cert_util({"install", "--type", "ca", "x", alpha}).status, 0);
    remove_lines_starting(cert_util_get_cert_conf_full(), "x=");
    replace_text(cert_util_get_properties_conf_full(), "[x]", "[not an id]");
    const std::string said = "This certificate is already installed, by a record that no index entry names";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"install", "--type", "ca", "y", alpha}, 8, ""},
        {{"import", "--type", "ca", alpha}, 1, "0 installed, 0 skipped (already installed), 1 failed\n"},
    };
    std::string before = store_snapshot();
    for (const Case &c : cases) {
        Outcome outcome = cert_util(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.args[0] << ": " << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find(said), std::string::npos) << c.args[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.args[0];
        EXPECT_EQ(store_snapshot(), before) << c.args[0];
    }
}

// A replace by a certificate that the store holds already, as another
// installed certificate or in a record whose name is no id, is refused by
// the library's own rule at its first step: both key files stay as they
// were, not even written again. Where a leftover record under an id holds
// it, the replace takes that record over, and says so.
TEST_F(StoreChangesTest, TheLibraryRefusesAReplaceByACopyBeforeAnyWrite) {
    std::string device = make("device", "/CN=device"), other = make("other", "/CN=other"),
                alpha = make("alpha", "/CN=alpha");
    for (const auto &[id, file] : {std::pair{"device", device}, {"other", other}, {"x", alpha}})
        ASSERT_EQ(cert_util({"install", "--type", "ca", id, file}).status, 0) << id;
    remove_lines_starting(cert_util_get_cert_conf_full(), "x=");
    replace_text(cert_util_get_properties_conf_full(), "[x]", "[not an id]");
    auto stamps = [] {
        std::vector<std::string> texts;
        for (const char *path : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
            tool::FileStamp stamp;
            EXPECT_TRUE(tool::stamp_at(path, stamp)) << path;
            texts.push_back(stamp.text());
        }
        return texts;
    };
    struct Case {
        const char *copy_of;
        std::string file;
        const char *said;
    };
    const Case cases[] = {
        {"an installed certificate", other, "This certificate is already installed as 'other'"},
        {"a record whose name is no id", alpha,
         "This certificate is already installed, by a record that no index entry names"},
    };
    const std::string before = store_snapshot();
    const std::vector<std::string> stamped = stamps();
    for (const Case &c : cases) {
        Outcome outcome = cert_util({"replace", "device", c.file});
        EXPECT_EQ(outcome.status, 8) << c.copy_of << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(std::string("cannot put it in place of 'device': ") + c.said), std::string::npos)
            << c.copy_of << ": " << outcome.err;
        EXPECT_EQ(store_snapshot(), before) << c.copy_of;
        EXPECT_EQ(stamps(), stamped) << c.copy_of;
    }

    replace_text(cert_util_get_properties_conf_full(), "[not an id]", "[x]");
    Outcome outcome = cert_util({"replace", "device", alpha});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("replaced the record of 'x', which no index entry named"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(json_fields(cert_util({"show", "--json", "device"}).out)["s_CN"], "alpha");
    test::KeyFileView records(cert_util_get_properties_conf_full(), G_KEY_FILE_NONE);
    EXPECT_EQ(records.groups(), (std::vector<std::string>{"device", "other"}));
}

// The library's rule finds a certificate with the serial number and issuer
// of an installed one; the tool tells a different one from the same.
TEST_F(StoreChangesTest, ADifferentCertificateWithTheSameSerialAndIssuer) {
    std::string first = make("first", "/CN=twin", {"-set_serial", "7"});
    std::string other = make("other", "/CN=twin", {"-set_serial", "7"});
    ASSERT_EQ(cert_util({"install", "--type", "ca", "a", first}).status, 0);
    const char *said = "a different certificate with the same serial number and issuer is installed as 'a'";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // what standard output holds
    };
    const Case cases[] = {
        {{"install", "--type", "ca", "b", other}, 8, ""},
        {{"import", "--type", "ca", other}, 1, "0 installed, 0 skipped (already installed), 1 failed\n"},
    };
    std::string before = store_snapshot();
    for (const Case &c : cases) {
        Outcome outcome = cert_util(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.args[0] << ": " << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find(said), std::string::npos) << c.args[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.args[0];
        EXPECT_EQ(store_snapshot(), before) << c.args[0];
    }
}

TEST_F(StoreChangesTest, AMissingAccountIsNamed) {
    std::string certificate = make("c", "/CN=c");
    struct Case {
        const char *file, *line, *said;
    };
    const Case cases[] = {
        {"/etc/passwd", "wsd:", "the user 'wsd' does not exist: the files of this install stay owned by root"},
        {"/etc/group", "cert:", "the group 'cert' does not exist: the files of this install stay in root's group"},
    };
    for (const Case &c : cases) {
        test::reset_store();
        remove_lines_starting(c.file, c.line);
        Outcome outcome = cert_util({"install", "--type", "ca", "c", certificate});
        EXPECT_EQ(outcome.status, 0) << c.line << " " << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << c.line << " " << outcome.err;
    }
}

// The limit is on the certificate, not on the text around it: a PEM file
// is a third larger than the DER form that it holds.
TEST_F(StoreChangesTest, TheUploadLimitIsOnTheDerForm) {
    const auto limit = static_cast<std::size_t>(cert_util_max_upload_sz());
    const std::string largest = of_der_size("largest", limit), larger = of_der_size("larger", limit + 1);
    struct Case {
        const char *command;
        const std::string &file;
        int status;
    };
    const Case cases[] = {
        {"install", largest, 0},
        {"install", larger, 2},
        {"import", largest, 0},
        {"import", larger, 1},
    };
    for (const Case &c : cases) {
        test::reset_store();
        std::vector<std::string> args = {c.command, c.file};
        if (std::string(c.command) == "install") args.insert(args.begin() + 1, "id");
        Outcome outcome = cert_util(args);
        EXPECT_EQ(outcome.status, c.status) << c.command << " " << c.file << ": " << outcome.out << outcome.err;
        EXPECT_EQ(listed_ids().size(), c.status == 0 ? 1u : 0u) << c.command << " " << c.file;
        if (c.status != 0) {
            EXPECT_NE(outcome.err.find("its DER form is larger than " + std::to_string(limit) + " bytes"),
                      std::string::npos)
                << outcome.err;
        }
    }
}

TEST_F(StoreChangesTest, ALongSerialNumberIsStoredWhole) {
    for (std::size_t octets : {36u, 71u}) {
        test::reset_store();
        std::string serial;
        for (std::size_t i = 0; i < octets; ++i) serial += "A5";
        std::string certificate = make("long", "/CN=long", {"-set_serial", "0x" + serial});
        ASSERT_EQ(cert_util({"install", "long", certificate}).status, 0);
        EXPECT_EQ(json_fields(cert_util({"show", "--json", "long"}).out)["serial_no"], serial) << octets;
    }
}

// The failure is reported after the undo, and a standard error that nobody
// reads does not stop the undo half-way.
TEST_F(StoreChangesTest, AClosedStandardErrorDoesNotStopTheUndo) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "first", make("first", "/CN=first")}).status, 0);
    std::string second = make("second", "/CN=second");
    BindMount pinned(cert_util_get_properties_conf_full(), false);  // the record step fails
    std::string before = store_snapshot();

    const std::vector<std::string> args = {CERT_UTIL_BINARY, "install", "--type", "ca", "second", second};
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    int status = test::run_in_child([&] {
        int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) return 125;
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        return 126;
    });
    ::close(fds[1]);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(store_snapshot(), before);
}

// The tool's own look-ups log nothing, so that a run under fatal warnings
// ends only on what is worth a warning.
TEST_F(StoreChangesTest, FatalWarningsStopNoLookUp) {
    const std::string anchor = make("new", "/CN=new");
    const std::vector<std::vector<std::string>> cases = {
        {"install", "--type", "ca", "new", anchor},
        {"import", make("imported", "/CN=imported")},
        // A file, which the tool first looks up as an id.
        {"verify", anchor},
    };
    for (const std::vector<std::string> &args : cases) {
        std::vector<std::string> argv = {"env", "G_DEBUG=fatal-warnings", CERT_UTIL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        Outcome outcome = run(argv);
        EXPECT_EQ(outcome.status, 0) << args[0] << ": " << outcome.err;
    }
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"new", "imported"}));
}

}  // namespace
}  // namespace tooltest
