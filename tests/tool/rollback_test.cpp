// An install that fails at any of its steps (certificate file, index entry,
// record) leaves the store byte for byte as it was: no file, entry or
// record of it, and the key files with their owner and mode.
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
    expect_failed_install(1, "cannot write a certificate file", "trusted");
}

TEST_F(RollbackTest, IndexStepWhenTheIndexCannotBeReplaced) {
    BindMount pinned(cert_util_get_cert_conf_full(), false);
    expect_failed_install(1, "cannot add 'second' to the index");
}

TEST_F(RollbackTest, IndexStepWhenTheIndexDoesNotLoad) {
    test::write_file(cert_util_get_cert_conf_full(), "no group here\n");
    expect_failed_install(1, "Failed to open file");
}

TEST_F(RollbackTest, RecordStepRefusesADuplicate) {
    std::string before = store_snapshot();
    Outcome outcome = cert_util({"install", "--type", "trusted", "again", first});
    EXPECT_EQ(outcome.status, 8);
    EXPECT_NE(outcome.err.find("This certificate is already installed"), std::string::npos) << outcome.err;
    EXPECT_EQ(store_snapshot(), before);
}

TEST_F(RollbackTest, RecordStepWhenTheRecordsCannotBeReplaced) {
    BindMount pinned(cert_util_get_properties_conf_full(), false);
    expect_failed_install(1, "cannot store the record of 'second'");
}

TEST_F(RollbackTest, RecordStepWhenTheRecordsDoNotLoad) {
    test::write_file(cert_util_get_properties_conf_full(), "[broken\n");
    expect_failed_install(1, "cannot store the record of 'second'");
}

TEST_F(RollbackTest, NothingStartsOnAStoreFileThatCannotBeLocked) {
    BindMount read_only(cert_util_get_properties_conf_full(), true);
    expect_failed_install(1, "cannot lock the store file");
}

}  // namespace
}  // namespace tooltest
