// How a failure reaches the log and the error state, seen through the
// file-system operations.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "fs_support.h"

namespace {

using test::kRoot;

class FailureReport : public test::StoreTest {};

TEST_F(FailureReport, FirstErrorIsKeptWhileLaterFailuresStillLog) {
    const std::string missing = "Failed to set file access mode: No such file or directory";
    const std::string below_file = "Failed to set file access mode: Not a directory";
    const std::string refused = "Parameter to 'cert_util_add_target_dir'";

    EXPECT_EQ(cert_util_set_mode_by_name((kRoot + "missing").c_str(), 0600), 1);
    EXPECT_EQ(cert_util_set_mode_by_name((kRoot + "mgmt/store/certificates.conf/x").c_str(), 0600), 1);
    EXPECT_EQ(cert_util_add_target_dir("..", 0, 0), 1);
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
    EXPECT_EQ(cert_util_error_msg(), missing);
    EXPECT_EQ(log.warnings(), (std::vector<std::string>{missing, below_file, refused}));

    // The other way round: CERT_UTIL_ERR_INVALID_PARAM first, and a later
    // CERT_UTIL_ERR_GENERAL does not replace it.
    cert_util_clear_error();
    EXPECT_EQ(cert_util_add_target_dir("..", 0, 0), 1);
    EXPECT_EQ(cert_util_set_mode_by_name((kRoot + "missing").c_str(), 0600), 1);
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_INVALID_PARAM);
    EXPECT_EQ(cert_util_error_msg(), refused);

    // A message recorded with code 0 leaves no error pending: the next
    // failure records over it.
    cert_util_error_code_msg(0, "z");
    EXPECT_EQ(cert_util_set_mode_by_name((kRoot + "missing").c_str(), 0600), 1);
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
    EXPECT_EQ(cert_util_error_msg(), missing);
    cert_util_error_code_msg(CERT_UTIL_ERR_INVALID_PARAM, refused.c_str());

    // A success in between changes nothing either.
    EXPECT_EQ(cert_util_set_mode_by_name((kRoot + "mgmt").c_str(), 0775), 0);
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_INVALID_PARAM);
    EXPECT_EQ(cert_util_error_msg(), refused);
}

TEST_F(FailureReport, LongMessageIsCutTo255BytesInLogAndRecord) {
    // Components of 60 bytes below a regular file: the creation fails on the
    // file, and the message quotes the whole path.
    std::string name = "mgmt/store/certificates.conf";
    for (int i = 0; i < 5; ++i) name += "/" + std::string(60, char('a' + i));
    const std::string whole = "Not a directory when mkdir '" + kRoot + name + "'";
    ASSERT_GT(whole.size(), 300u);

    EXPECT_EQ(cert_util_add_target_dir(name.c_str(), 0, 0), -1);
    EXPECT_EQ(cert_util_error_msg(), whole.substr(0, 255));
    EXPECT_EQ(log.warnings(), std::vector<std::string>{whole.substr(0, 255)});
}

TEST_F(FailureReport, LogOnlyMessageIsNeitherCutNorRecorded) {
    const std::string name(300, 'n');
    uid_t uid = 0;
    gid_t gid = 0;
    EXPECT_EQ(cert_util_target_dir_get_owner(name.c_str(), &uid, &gid), 1);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Asking for ownership on non-existing path " + name + "\n"});
    EXPECT_EQ(cert_util_error_code(), 0u);
    EXPECT_STREQ(cert_util_error_msg(), "");
}

TEST_F(FailureReport, MessageIsLoggedAsTextNotAsAFormat) {
    // Conversions in a path reach the log and the record as they are.
    const std::string dir = kRoot + "%s%d%n%%";
    EXPECT_EQ(cert_util_set_mode_own_by_parent_dir(dir.c_str(), (kRoot + "f").c_str(), 0600), 1);
    const std::string want = "Could not stat parent dir '" + dir + "': No such file or directory";
    EXPECT_EQ(test::report_mismatch(log, CERT_UTIL_ERR_GENERAL, want), "");
}

}  // namespace
