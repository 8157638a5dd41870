// Index entries and records that would lead the tool to a file outside the
// type directories: the index is writable by a group, and a root-run remove
// must never delete, nor any command open, a file that they name.
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "tool_support.h"

namespace tooltest {
namespace {

constexpr const char *kVictim = "/etc/victim.txt";

class StorePathsTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        root = sign_certificate(dir, "root", "/CN=Path Root", dir / "root.pem", "20250101000000Z", "20450101000000Z",
                                true);
        leaf = sign_certificate(dir, "leaf", "/CN=path leaf", root, "20260101000000Z", "20300101000000Z");
        ASSERT_EQ(cert_util({"install", "--type", "ca", "b", root}).status, 0);
        // The certificate's file moves to where the entry will point, so
        // that the only fault is the name.
        ASSERT_EQ(std::rename("/etc/certs/mgmt/ca/b.pem", kVictim), 0);
    }

    // Points the index entry of "b" to `file`.
    void name_in_index(const std::string &file) {
        std::string index = test::read_file(cert_util_get_cert_conf_full());
        std::size_t at = index.find("b=b.pem\n");
        ASSERT_NE(at, std::string::npos) << index;
        test::write_file(cert_util_get_cert_conf_full(), index.replace(at, 8, "b=" + file + "\n"));
    }

    // Every command that reads or removes the file of "b" leaves `victim`
    // alone and says why; `check` reports it as `reported`, by default the
    // finding of the fixture.
    void expect_file_never_used(const std::string &victim, const std::string &what, std::string reported = "") {
        if (reported.empty()) reported = finding;
        Outcome check = cert_util({"check", "--json"});
        EXPECT_EQ(check.status, 1) << what;
        EXPECT_NE(check.out.find("\"kind\" : \"" + reported + "\""), std::string::npos) << what << check.out;
        EXPECT_EQ(check.out.find("unreadable-file"), std::string::npos) << what << check.out;

        Outcome list = cert_util({"list", "--json"});
        EXPECT_EQ(list.status, 1) << what;
        std::vector<Fields> rows = json_objects(list.out);
        ASSERT_EQ(rows.size(), 1u) << what;
        EXPECT_EQ(rows[0]["file"], "") << what;
        EXPECT_NE(list.err.find("without its file"), std::string::npos) << what << list.err;

        Outcome show = cert_util({"show", "--json", "b"});
        EXPECT_EQ(show.status, 1) << what;
        EXPECT_EQ(json_fields(show.out)["file"], "") << what;

        // Only a "ca" or "trusted" record is an anchor; one of an unknown type is passed over.
        Outcome verify = cert_util({"verify", leaf});
        EXPECT_EQ(verify.status, 1) << what << verify.out;
        if (finding == "bad-file-name") {
            EXPECT_NE(verify.err.find("'b' is no trust anchor"), std::string::npos) << what << verify.err;
        }

        Outcome remove = cert_util({"remove", "b"});
        EXPECT_EQ(remove.status, 1) << what;
        EXPECT_NE(remove.err.find("removed the index entry and the record of 'b', but no file"), std::string::npos)
            << what << remove.err;
        EXPECT_EQ(remove.out, "") << what;
        EXPECT_EQ(test::read_file(victim), test::read_file(root)) << what;
        EXPECT_TRUE(json_objects(cert_util({"list", "--json"}).out).empty()) << what;
        EXPECT_EQ(cert_util({"show", "b"}).status, 3) << what;
    }

    TempDir dir;
    std::string root, leaf, finding;
};

TEST_F(StorePathsTest, AFileNameThatIsNotPlainIsNeverOpenedNorRemoved) {
    finding = "bad-file-name";
    std::string index = test::read_file(cert_util_get_cert_conf_full());
    std::string records = test::read_file(cert_util_get_properties_conf_full());
    for (const char *file : {"../../../victim.txt", "/etc/victim.txt", "..", ".", ""}) {
        test::write_file(cert_util_get_cert_conf_full(), index);
        test::write_file(cert_util_get_properties_conf_full(), records);
        name_in_index(file);
        // No install names no file: an entry without one is what a removal
        // of an orphan record leaves when it is cut short.
        expect_file_never_used(kVictim, std::string("file name '") + file + "'",
                               *file ? finding : "unfinished-removal");
    }
}

// A type that names no directory once made the bare file name the path,
// relative to wherever the tool was started.
TEST_F(StorePathsTest, ARecordOfAnUnknownTypeLeadsToNoFile) {
    finding = "unknown-type";
    ASSERT_EQ(std::rename(kVictim, "/etc/certs/mgmt/ca/b.pem"), 0);
    test::write_file(dir / "b.pem", test::read_file(root));
    std::string index = test::read_file(cert_util_get_cert_conf_full());
    std::string records = test::read_file(cert_util_get_properties_conf_full());
    ASSERT_NE(records.find("\ntype=ca\n"), std::string::npos) << records;
    gchar *cwd = g_get_current_dir();
    std::string here = cwd;
    g_free(cwd);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    for (const char *type : {"other", ""}) {
        test::write_file(cert_util_get_cert_conf_full(), index);
        std::string changed = records;
        test::write_file(cert_util_get_properties_conf_full(),
                         changed.replace(changed.find("\ntype=ca\n"), 9, std::string("\ntype=") + type + "\n"));
        expect_file_never_used(dir / "b.pem", std::string("type '") + type + "'");
    }
    EXPECT_EQ(::chdir(here.c_str()), 0);
}

}  // namespace
}  // namespace tooltest
