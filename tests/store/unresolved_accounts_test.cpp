// A store account missing from the account database: the changes go on, and
// that half of the new file's ownership stays as the write left it.
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "store_calls.h"
#include "store_fixture.h"

namespace {

void remove_lines_starting(const std::string &file, const std::string &prefix) {
    std::istringstream in(test::read_file(file));
    std::string kept, line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) != 0) kept += line + "\n";
    test::write_file(file, kept);
}

class UnresolvedAccounts : public test::StoreTest {
protected:
    void SetUp() override {
        test::StoreTest::SetUp();
        REQUIRE_REAL_ROOT();
        // The cached ids live for the process: each case runs in a freshly
        // executed copy of this binary, before any lookup.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

struct Case {
    const char *name;
    const char *account_file;
    const char *account_line;  // prefix of the line removed
    const char *warning;
    const char *path;
    std::function<int()> change;
    uid_t uid;  // as root writes a new file: 0 unless given to wsd
    gid_t gid;
};

// Exit status 0 when the change succeeded, warned about the account, left
// the error state clear and gave the file the expected owner and group.
int change_without_account(const test::LogCapture &log, const Case &c) {
    remove_lines_starting(c.account_file, c.account_line);
    if (c.change() != 0) return 1;
    if (log.warnings() != std::vector<std::string>{c.warning}) return 2;
    if (cert_util_error_code() != 0) return 3;
    test::FileInfo info = test::file_info(c.path);
    if (info.uid != c.uid || info.gid != c.gid) return 4;
    return info.mode == 0660 ? 0 : 5;
}

TEST_F(UnresolvedAccounts, ChangesKeepTheMissingHalfOfTheOwnership) {
    const std::string index = cert_util_get_cert_conf_full();
    const std::string properties = cert_util_get_properties_conf_full();
    const Case cases[] = {
        {"index without group cert", "/etc/group", "cert:", "Group 'CERT_GROUP' not defined", index.c_str(),
         [] { return cert_util_add_cert_to_cnf("x", "x.pem"); }, test::kWsdUid, 0},
        {"index without user wsd", "/etc/passwd", "wsd:", "User 'wsd' not defined", index.c_str(),
         [] { return cert_util_add_cert_to_cnf("x", "x.pem"); }, 0, test::kCertGid},
        {"store without group cert", "/etc/group", "cert:", "Group 'CERT_GROUP' not defined", properties.c_str(),
         [] { return test::store_record("x", "1"); }, test::kWsdUid, 0},
        {"store without user wsd", "/etc/passwd", "wsd:", "User 'wsd' not defined", properties.c_str(),
         [] { return test::store_record("x", "1"); }, 0, test::kCertGid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::exit(change_without_account(log, c)), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
