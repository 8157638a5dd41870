#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "fs_support.h"

namespace {

constexpr unsigned kUnresolved = static_cast<unsigned>(-1);
constexpr unsigned kUntouched = 4242;

class Accounts : public test::StoreTest {
protected:
    void SetUp() override {
        test::StoreTest::SetUp();
        // The cached ids live for the process: each case that needs them
        // unresolved runs in a freshly executed copy of this binary.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(Accounts, LookupsByNameWriteOnlyOnSuccessAndStaySilent) {
    struct Case {
        bool user;
        const char *name;
        int status;
        unsigned id;
    } const cases[] = {
        {true, "wsd", 0, test::kWsdUid},         {true, "root", 0, 0},
        {true, "no_such_user", 1, kUntouched},   {true, nullptr, 1, kUntouched},
        {false, "cert", 0, test::kCertGid},      {false, "wsd", 0, test::kWsdUid},
        {false, "no_such_group", 1, kUntouched}, {false, nullptr, 1, kUntouched},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.user ? "user " : "group ") + (c.name ? c.name : "NULL"));
        if (c.user) {
            uid_t uid = kUntouched;
            EXPECT_EQ(cert_util_map_user_to_uid(c.name, &uid), c.status);
            EXPECT_EQ(uid, c.id);
        } else {
            gid_t gid = kUntouched;
            EXPECT_EQ(cert_util_map_group_to_gid(c.name, &gid), c.status);
            EXPECT_EQ(gid, c.id);
        }
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

struct Getter {
    const char *label;
    unsigned (*get)();
    const char *file;
    const char *prefix;  // the account's line in `file`
    const char *line;
    unsigned id;
    const char *message;
};

// "root" is also made up by the systemd account module when /etc/passwd
// lacks it; the bypass makes its removal real.
const Getter kGetters[] = {
    {"gid_cert", [] { return unsigned(cert_util_gid_cert()); }, "/etc/group", "cert:", "cert:x:3902:wsd",
     test::kCertGid, "Group 'CERT_GROUP' not defined"},
    {"uid_wsd", [] { return unsigned(cert_util_uid_wsd()); }, "/etc/passwd", "wsd:",
     "wsd:x:3901:3901:certificate service:/nonexistent:/usr/sbin/nologin", test::kWsdUid, "User 'wsd' not defined"},
    {"uid_root", [] { return unsigned(cert_util_uid_root()); }, "/etc/passwd",
     "root:", "root:x:0:0:root:/root:/bin/bash", 0, "User 'root' not defined"},
};

// In the fresh child: the account is missing, so every call looks again and
// logs, without recording; once added it is found and no longer logged.
int missing_until_added(const test::LogCapture &log, const Getter &g) {
    test::remove_account(g.file, g.prefix);
    std::string mismatch;
    auto expect = [&mismatch](bool ok, const std::string &what) {
        if (!ok) mismatch += what + "; ";
    };
    expect(g.get() == kUnresolved, "first call found the account");
    expect(g.get() == kUnresolved, "second call found the account");
    expect(log.warnings() == std::vector<std::string>{g.message, g.message}, "not logged once per call");
    expect(cert_util_error_code() == 0, "error recorded");
    test::add_account(g.file, g.line);
    expect(g.get() == g.id, "added account not found by the next call");
    expect(g.get() == g.id, "added account lost");
    expect(log.warnings().size() == 2, "logged after the account was found");
    return test::child_result(mismatch);
}

// In the fresh child: once resolved, the id is kept although the account
// goes away, and the account database is not asked again.
int kept_after_removal(const test::LogCapture &log, const Getter &g) {
    std::string mismatch;
    if (g.get() != g.id) mismatch += "first call did not resolve; ";
    test::remove_account(g.file, g.prefix);
    uid_t probe = kUntouched;
    gid_t gprobe = kUntouched;
    std::string name(g.prefix, std::string(g.prefix).size() - 1);
    bool gone = std::string(g.file) == "/etc/group" ? cert_util_map_group_to_gid(name.c_str(), &gprobe) == 1
                                                    : cert_util_map_user_to_uid(name.c_str(), &probe) == 1;
    if (!gone) mismatch += "removal not seen by a plain lookup; ";
    if (g.get() != g.id || g.get() != g.id) mismatch += "cached id lost; ";
    if (!log.lines().empty()) mismatch += "something was logged; ";
    return test::child_result(mismatch);
}

TEST_F(Accounts, UnresolvedIdIsLookedUpAgainOnEveryCall) {
    for (const auto &g : kGetters) {
        SCOPED_TRACE(g.label);
        EXPECT_EXIT(std::exit(missing_until_added(log, g)), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(Accounts, ResolvedIdIsKeptAfterTheAccountIsRemoved) {
    for (const auto &g : kGetters) {
        SCOPED_TRACE(g.label);
        EXPECT_EXIT(std::exit(kept_after_removal(log, g)), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
