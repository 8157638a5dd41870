// An install that fails at any of its steps (record, certificate file, index
// entry) leaves the store byte for byte as it was: no file, entry or record
// of it, and the key files with their owner and mode. The one exception: an
// index that cannot be written also keeps the undo from taking the record
// out, which stays as a leftover for the next install to take over.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "tool_support.h"

namespace tooltest {
namespace {

class RollbackTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        first = make_certificate(dir, "first", "ec", "/CN=first", {"-pkeyopt", "ec_paramgen_curve:P-256"});
        second = make_certificate(dir, "second", "ec", "/CN=second", {"-pkeyopt", "ec_paramgen_curve:P-256"});
        ASSERT_EQ(cert_util({"install", "--type", "ca", "first", first}).status, 0);
    }

    // Installs `second` with the store as the test has arranged it, and
    // expects the failure and the store unchanged.
    void expect_failed_install(int status, const char *reason, const std::string &type = "ca") {
        std::string before = store_snapshot();
        Outcome outcome = cert_util({"install", "--type", type, "second", second});
        EXPECT_EQ(outcome.status, status) << outcome.err;
        EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("could not undo"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(store_snapshot(), before);
    }

    TempDir dir;
    std::string first, second;
};

TEST_F(RollbackTest, FileStepOnReadOnlyDirectory) {
    BindMount read_only("/etc/certs/mgmt/ca", true);
    expect_failed_install(1, "Read-only file system");
}

TEST_F(RollbackTest, FileStepWithTheDirectoryGone) {
    ASSERT_EQ(run({"rm", "-rf", "/etc/certs/mgmt/trusted"}).status, 0);
    // Found when the folder is opened, before any step.
    expect_failed_install(1, "the store folder '/etc/certs/mgmt/trusted/' cannot be used", "trusted");
}

TEST_F(RollbackTest, IndexStepWhenTheIndexCannotBeReplaced) {
    const std::string index_before = test::read_file(cert_util_get_cert_conf_full());
    {
        BindMount pinned(cert_util_get_cert_conf_full(), false);
        Outcome outcome = cert_util({"install", "--type", "ca", "second", second});
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_NE(outcome.err.find("cannot add 'second' to the index"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("the record of 'second' may be left"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(test::read_file(cert_util_get_cert_conf_full()), index_before);
    EXPECT_FALSE(test::exists("/etc/certs/mgmt/ca/second.pem"));
    // The record left behind is taken over by the next install.
    Outcome again = cert_util({"install", "--type", "ca", "second", second});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("replaced the record of 'second', which no index entry named"), std::string::npos)
        << again.err;
}

TEST_F(RollbackTest, IndexStepWhenTheIndexDoesNotLoad) {
    test::write_file(cert_util_get_cert_conf_full(), "no group here\n");
    expect_failed_install(1, "Failed to open file");
}

// A duplicate is found before any step: the key files stay byte for byte,
// a hand-edited index with its comment and spacing too, and the same
// certificate under its own id again is installed already, not an id in use.
TEST_F(RollbackTest, ADuplicateIsRefusedBeforeAnyStep) {
    test::write_file(cert_util_get_cert_conf_full(), "# edited by hand\n[Certificates]\nfirst = first.pem\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *said;  // on standard error for install, standard output for import
    };
    const Case cases[] = {
        {{"install", "--type", "trusted", "again", first}, 8, "This certificate is already installed as 'first'"},
        {{"install", "--type", "ca", "first", first}, 8, "This certificate is already installed as 'first'"},
        {{"import", first}, 0, "already installed as 'first'"},
    };
    std::string before = store_snapshot();
    for (const Case &c : cases) {
        Outcome outcome = cert_util(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.args[0] << " " << c.args[c.args.size() - 2] << ": " << outcome.err;
        EXPECT_NE((c.args[0] == "import" ? outcome.out : outcome.err).find(c.said), std::string::npos)
            << outcome.out << outcome.err;
        EXPECT_EQ(store_snapshot(), before) << c.args[0] << " " << c.args[c.args.size() - 2];
    }
}

TEST_F(RollbackTest, RecordStepWhenTheRecordsCannotBeReplaced) {
    BindMount pinned(cert_util_get_properties_conf_full(), false);
    expect_failed_install(1, "cannot store the record of 'second'");
}

// The records are read for the duplicate check before any step.
TEST_F(RollbackTest, NothingStartsOnRecordsThatDoNotLoad) {
    test::write_file(cert_util_get_properties_conf_full(), "[broken\n");
    expect_failed_install(1, "cannot store the record of 'second': Failed to open file");
}

// Not even root may open an immutable file for writing, and a read-only
// descriptor is taken only on a read-only file system: such a key file
// still reads but cannot be locked. False when the file system has no such
// attribute.
bool set_immutable(const char *path, bool on) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// Both key files are tried for their lock before the first step.
TEST_F(RollbackTest, NothingStartsOnAStoreFileThatCannotBeLocked) {
    const std::pair<const char *, const char *> cases[] = {
        {cert_util_get_properties_conf_full(), "cannot lock the store file"},
        {cert_util_get_cert_conf_full(), "cannot lock the store file"},
    };
    for (const auto &[path, said] : cases) {
        if (!set_immutable(path, true)) GTEST_SKIP() << "no immutable files here";
        expect_failed_install(1, said);
        EXPECT_TRUE(set_immutable(path, false));
    }
}

}  // namespace
}  // namespace tooltest
