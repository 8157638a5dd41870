// The commands as scripts and people use them: what they print, their exit
// statuses, and what they leave in the store.
#include <gtest/gtest.h>

#include "cert_util.h"
#include "key_file_view.h"
#include "tool_support.h"

namespace tooltest {
namespace {

// These tests run the tool as a separate command and judge it by exit status, standard output and
// standard error, then look at the store through the tool's JSON, the key files or a snapshot. The
// fixture makes two self-signed certificates, one EC and one RSA, and each test installs what it
// needs itself. Across the tests, 0 means success, 1 a command that could not do its work, 2 wrong
// usage and 3 an unknown id.
class CommandsTest : public ToolTest {
protected:
    // The base class sets up first. Both members hold paths of PEM files in the temporary
    // directory, so they serve as arguments to the tool and as the reference for what it stores.
    void SetUp() override {
        ToolTest::SetUp();
        root = make_certificate(dir, "root", "ec", "/O=Example/CN=Example Root",
                                {"-pkeyopt", "ec_paramgen_curve:P-256"});
        device = make_certificate(dir, "device", "rsa:2048", "/CN=device 42");
    }
    TempDir dir;
    std::string root, device;
};

TEST_F(CommandsTest, ListGivesIndexOrderWithTypesAndFiles) {
    ASSERT_EQ(cert_util({"install", "device cert", device}).status, 0);
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);

    std::vector<Fields> rows = json_objects(cert_util({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "device cert");
    EXPECT_EQ(rows[0]["type"], "cert");
    EXPECT_EQ(rows[0]["s_CN"], "device 42");
    // The certificate is self-signed, so its issuer name equals its subject name.
    EXPECT_EQ(rows[0]["i_CN"], "device 42");
    // An id with a space is no portable file name: the file is named by the fingerprint.
    std::string print = openssl({"x509", "-in", device, "-noout", "-fingerprint", "-sha256"});
    // openssl prints the digest after "=" as upper case pairs with colons. Keeping only the hex
    // digits in lower case turns "AB:0F" into "ab0f", the form used in the file name.
    std::string hex;
    for (char c : print.substr(print.find('=') + 1))
        if (g_ascii_isxdigit(c)) hex += g_ascii_tolower(c);
    EXPECT_EQ(rows[0]["file"], "/etc/certs/mgmt/store/" + hex + ".pem");
    EXPECT_EQ(rows[1]["id"], "root");
    EXPECT_EQ(rows[1]["type"], "ca");
    // The type picks the directory: "ca" goes to ca/, while the default type "cert" above went to
    // store/. This id is a portable file name and is used as it is.
    EXPECT_EQ(rows[1]["file"], "/etc/certs/mgmt/ca/root.pem");
    EXPECT_EQ(rows[1]["not_after"], openssl_fields(root)["not_after"]);
    // The six are id, type, s_CN, i_CN, file and not_after; a field added to the list output has
    // to be added here too.
    EXPECT_EQ(rows[1].size(), 6u);

    std::vector<Fields> only_ca = json_objects(cert_util({"list", "--json", "--type", "ca"}).out);
    ASSERT_EQ(only_ca.size(), 1u);
    EXPECT_EQ(only_ca[0]["id"], "root");

    Outcome table = cert_util({"list"});
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("device cert"), std::string::npos);
    // The two spaces after "root" match the padding of a table column, so a longer word that
    // begins with "root" is not taken for the id.
    EXPECT_LT(table.out.find("device cert"), table.out.find("root  "));
}

TEST_F(CommandsTest, ExportGivesThePemAndShowTheFields) {
    ASSERT_EQ(cert_util({"install", "root", root}).status, 0);
    Outcome exported = cert_util({"export", "root"});
    EXPECT_EQ(exported.status, 0);
    // Compared as a whole, so any heading or additional line on standard output would fail;
    // scripts can redirect the output straight into a file.
    EXPECT_EQ(exported.out, test::read_file(root));
    Outcome shown = cert_util({"show", "root"});
    EXPECT_EQ(shown.status, 0);
    // The newline in the pattern pins the end of the value, so a longer name that merely starts
    // this way does not match.
    EXPECT_NE(shown.out.find("s_CN: Example Root\n"), std::string::npos);
    EXPECT_NE(shown.out.find("file: /etc/certs/mgmt/store/root.pem\n"), std::string::npos);
}

TEST_F(CommandsTest, RemoveTakesEntryRecordAndFile) {
    ASSERT_EQ(cert_util({"install", "root", root}).status, 0);
    // A second type puts the two files in different directories, so one command has to clean up in
    // both.
    ASSERT_EQ(cert_util({"install", "--type", "trusted", "device", device}).status, 0);
    Outcome removed = cert_util({"remove", "root", "device"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(certificate_files().empty());
    EXPECT_TRUE(json_objects(cert_util({"list", "--json"}).out).empty());
    // The key files are read directly, so an entry or record left behind shows up whatever `list`
    // prints.
    test::KeyFileView properties(cert_util_get_properties_conf_full(), G_KEY_FILE_NONE);
    EXPECT_TRUE(properties.groups().empty());
    test::KeyFileView index(cert_util_get_cert_conf_full(), G_KEY_FILE_NONE);
    EXPECT_TRUE(index.keys(cert_util_get_cert_grp()).empty());
}

// The library takes the entry out before it loads the records: the tool
// finds out first that they load, and changes nothing when they do not.
TEST_F(CommandsTest, RemoveChangesNothingWhenTheRecordsDoNotLoad) {
    ASSERT_EQ(cert_util({"install", "root", root}).status, 0);
    struct Case {
        const char *what;
        const char *records;  // nullptr: no file
        const char *reason;
    };
    // The first case has a group header that is never closed, which the key file parser rejects;
    // the second has no file at all. Each must give its own reason in the message.
    const Case cases[] = {
        {"broken", "[broken\n", "Failed to open file"},
        {"missing", nullptr, "lock"},
    };
    std::string index = test::read_file(cert_util_get_cert_conf_full());
    std::string records = test::read_file(cert_util_get_properties_conf_full());
    for (const Case &c : cases) {
        // Puts the good index back before each case, so an entry lost in one case cannot change
        // the result of the next.
        test::write_file(cert_util_get_cert_conf_full(), index);
        if (c.records)
            test::write_file(cert_util_get_properties_conf_full(), c.records);
        else
            ASSERT_EQ(std::remove(cert_util_get_properties_conf_full()), 0);
        // Taken after the records are spoiled, because it is the damaged store that the command
        // must leave as it found it.
        std::string before = store_snapshot();
        Outcome outcome = cert_util({"remove", "root"});
        EXPECT_EQ(outcome.status, 1) << c.what;
        EXPECT_NE(outcome.err.find("cannot remove 'root': the records do not load: "), std::string::npos)
            << c.what << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << c.what << ": " << outcome.err;
        // Records that do not load must not be reported as a certificate that merely lacks one.
        EXPECT_EQ(outcome.err.find("had no record"), std::string::npos) << c.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.what;
        EXPECT_EQ(store_snapshot(), before) << c.what;
        // The checks above do not end the test when they fail, so the good records are restored
        // for the next case either way.
        test::write_file(cert_util_get_properties_conf_full(), records);
    }
}

// A stray file that has the name is never overwritten: the new file takes the next free one.
TEST_F(CommandsTest, AStrayFileKeepsItsName) {
    test::write_file("/etc/certs/mgmt/store/root.pem", "stray\n");
    // With root.pem and root-2.pem both taken, the search for a free name has to go past its first
    // numbered candidate and ends at root-3.pem.
    test::write_file("/etc/certs/mgmt/store/root-2.pem", "stray too\n");
    ASSERT_EQ(cert_util({"install", "root", root}).status, 0);
    EXPECT_EQ(json_fields(cert_util({"show", "--json", "root"}).out)["file"], "/etc/certs/mgmt/store/root-3.pem");
    EXPECT_EQ(test::read_file("/etc/certs/mgmt/store/root-3.pem"), test::read_file(root));
    EXPECT_EQ(test::read_file("/etc/certs/mgmt/store/root.pem"), "stray\n");
}

TEST_F(CommandsTest, UnknownIdsExitWithThree) {
    ASSERT_EQ(cert_util({"install", "root", root}).status, 0);
    for (const char *command : {"show", "export", "remove"}) {
        Outcome outcome = cert_util({command, "nobody"});
        EXPECT_EQ(outcome.status, 3) << command;
        EXPECT_NE(outcome.err.find("Unknown certificate reference 'nobody'"), std::string::npos) << outcome.err;
        // A script that captures the output gets nothing it could mistake for a certificate.
        EXPECT_EQ(outcome.out, "") << command;
    }
    // remove goes on past an unknown id.
    EXPECT_EQ(cert_util({"remove", "nobody", "root"}).status, 3);
    // Shows that "root" was removed although the exit status reports the unknown id before it.
    EXPECT_TRUE(certificate_files().empty());
}

// After "--", an argument that starts with "-" is an id or a file like any other.
TEST_F(CommandsTest, IdsThatStartWithADashFollowTheEndOfOptions) {
    Outcome installed = cert_util({"install", "--", "-dash", root});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(cert_util({"show", "--json", "--", "-dash"}).status, 0);
    Outcome exported = cert_util({"export", "--", "-dash"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, test::read_file(root));
    // Only the first "--" ends the options; a later one is an argument.
    ASSERT_EQ(cert_util({"install", "--type", "ca", "--", "--", device}).status, 0);
    // Here the second "--" is the id installed just above, so both certificates go and no file
    // remains.
    Outcome removed = cert_util({"remove", "--", "-dash", "--"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(certificate_files().empty());
}

TEST_F(CommandsTest, BadUsageExitsWithTwo) {
    // Each case is wrong in one way: with "--colour" left out, for example, "x" and the file would
    // be a complete install. No certificate is installed, so status 2 rather than 3 for `verify
    // root` also shows that the time is checked before the id is looked up.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"install", "only-id"},
        {"install", "--colour", "x", root},
        {"show"},
        {"list", "extra"},
        {"check", "--days", "soon"},
        {"verify", "root", "--at", "yesterday"},
        {"remove"},
        {"list", "--type", "other"},
    };
    for (const auto &args : cases) {
        Outcome outcome = cert_util(args);
        // The first case has no arguments, so args[0] may be read only after the check for empty.
        EXPECT_EQ(outcome.status, 2) << (args.empty() ? "" : args[0]) << " " << outcome.err;
        EXPECT_NE(outcome.err, "");
    }
}

TEST_F(CommandsTest, VersionAndPathsComeFromTheLibrary) {
    Outcome version = cert_util({"--version"});
    EXPECT_EQ(version.out,
              std::string("cert-util ") + CERT_UTIL_TOOL_VERSION + " (library " + cert_util_version() + ")\n");
    Outcome paths = cert_util({"paths"});
    EXPECT_EQ(paths.status, 0);
    for (const char *path :
         {cert_util_get_cert_root_path(), cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full(),
          cert_util_get_ca_path(), cert_util_get_trusted_path(), cert_util_get_cert_conf_path()})
        EXPECT_NE(paths.out.find(std::string(": ") + path + "\n"), std::string::npos) << path;
    // Without --help, `install` with too few arguments is a usage error; asking for help is a
    // success.
    EXPECT_EQ(cert_util({"install", "--help"}).status, 0);
}

}  // namespace
}  // namespace tooltest
