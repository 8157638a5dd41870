/*
 * Checks the calls that look up, create, give away and remove directories named relative to the
 * store root /etc/certs. Creating works on the target and then on a limited number of levels above
 * it, and removing climbs in the same way, so the tests compare which levels were touched and
 * where the walk stopped. Names with a ".." component are refused by these calls, and creating and
 * removing also refuse names that pass through a link below the root. The store, the recorded
 * error and the log are shared by successive calls, so loops lay or clear them anew before the
 * next case.
 */
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "fs_support.h"

namespace {

using test::file_info;
using test::kCertGid;
using test::kNobodyGid;
using test::kNobodyUid;
using test::kRoot;
using test::kWsdUid;
using test::report_mismatch;

const std::string kStore = kRoot + "mgmt/store";
const std::string kIndex = kStore + "/certificates.conf";

class TargetDirs : public test::StoreTest {
protected:
    // The mode of a new directory depends on the umask, so it is fixed here; a stricter one taken
    // over from the shell could break the comparisons with 0755.
    void SetUp() override {
        test::StoreTest::SetUp();
        ::umask(022);
    }

    // Lays the store anew inside a loop over cases.
    void fresh_store() {
        // Error and log are emptied after the store is laid, so that a case starts with neither.
        test::reset_store();
        cert_util_clear_error();
        log.clear();
    }

    // Leaves the store root with nothing in it.
    static void empty_store_root() { std::filesystem::remove_all(kRoot + "mgmt"); }

    // The path is added to the message because callers check several levels in one loop, and the
    // ids alone would not tell which level is wrong.
    static void expect_owner(const std::string &path, uid_t uid, gid_t gid) {
        auto info = file_info(path);
        EXPECT_EQ(info.uid, uid) << path;
        EXPECT_EQ(info.gid, gid) << path;
    }
};

// The names lead to different places: "../x" to /etc/x, "mgmt/../x" to a path inside the store,
// "mgmt/.." to the root itself. They share only the ".." component, so a refusal cannot rest on
// where the name ends up.
const char *const kParentNames[] = {"..", "../x", "mgmt/..", "mgmt/../x", "a/../../etc", "mgmt/store/../.."};

// ---- exists and owner ----------------------------------------------------

TEST_F(TargetDirs, ExistsOnlyForDirectoriesBelowTheStoreRoot) {
    // Link targets are relative to the directory that holds the link, so this one leads to
    // /etc/certs/mgmt/ca. The check follows it and says yes, although the same name is refused
    // when creating or removing.
    ASSERT_EQ(::symlink("mgmt/ca", (kRoot + "to_ca").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (kRoot + "dangling").c_str()), 0);
    struct Case {
        const char *name;
        int exists;
    } const cases[] = {
        {"mgmt/store", 1},   {"mgmt/store/", 1},
        {"mgmt/none", 0},    {"mgmt/store/certificates.conf", 0},
        {nullptr, 1},        {"", 1},
        {"to_ca", 1},        {"dangling", 0},
        {"mgmt/../mgmt", 0},  // exists, but such a name is refused
    };
    for (const auto &c : cases)
        EXPECT_EQ(cert_util_target_dir_exists(c.name), c.exists) << (c.name ? c.name : "NULL");
    // A "no" is an answer and not a failure, even for the refused name, so neither log nor error
    // may be touched.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

TEST_F(TargetDirs, GetOwnerOfAnExistingDirectory) {
    REQUIRE_REAL_ROOT();
    // User and group are taken from different accounts, so results handed back in the wrong order
    // would be noticed.
    ASSERT_EQ(::chown(kStore.c_str(), kNobodyUid, kCertGid), 0);
    // Starts at 1, which is none of the expected ids, so a value that was never written cannot
    // pass for root's 0.
    uid_t uid = 1;
    gid_t gid = 1;
    EXPECT_EQ(cert_util_target_dir_get_owner("mgmt/store", &uid, &gid), 0);
    EXPECT_EQ(uid, kNobodyUid);
    EXPECT_EQ(gid, kCertGid);
    EXPECT_EQ(cert_util_target_dir_get_owner(nullptr, &uid, &gid), 0);  // the store root
    EXPECT_EQ(uid, 0u);
    EXPECT_EQ(gid, 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TargetDirs, GetOwnerRefusesMissingOutParametersAndParentNames) {
    const std::string refused = "Parameter to 'cert_util_target_dir_get_owner'";
    uid_t uid = 7;
    gid_t gid = 7;
    // The call has already run when its result arrives here. The 7s must still be in place, as a
    // refused call may not write to the one out parameter it was given. Error and log are cleared
    // at the end, ready for the next call.
    auto check = [&](int rc) {
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_INVALID_PARAM, refused), "");
        EXPECT_EQ(uid, 7u);
        EXPECT_EQ(gid, 7u);
        cert_util_clear_error();
        log.clear();
    };
    // The missing directory is tried as well: the parameter error must come before the lookup,
    // which would otherwise log its own warning about the path.
    for (const char *name : {"mgmt/store", "mgmt/none"}) {
        SCOPED_TRACE(name);
        check(cert_util_target_dir_get_owner(name, nullptr, &gid));
        check(cert_util_target_dir_get_owner(name, &uid, nullptr));
    }
    for (const char *name : kParentNames) {
        SCOPED_TRACE(name);
        check(cert_util_target_dir_get_owner(name, &uid, &gid));
    }
}

TEST_F(TargetDirs, GetOwnerOfWhatIsNoDirectoryIsOnlyLogged) {
    for (const char *name : {"mgmt/store/certificates.conf", "mgmt/none"}) {
        SCOPED_TRACE(name);
        // Done once with no error and once with a pending 77, because the warning must neither set
        // an error nor replace one.
        for (bool pending : {false, true}) {
            cert_util_clear_error();
            log.clear();
            if (pending) cert_util_error_code_msg(77, "pending");
            uid_t uid = 7;
            gid_t gid = 7;
            EXPECT_EQ(cert_util_target_dir_get_owner(name, &uid, &gid), 1);
            // A regular file gets the same text as a missing path, since only directories count as
            // existing. The expected line includes its closing newline.
            const std::string logged = "Asking for ownership on non-existing path " + std::string(name) + "\n";
            EXPECT_EQ(log.warnings(), std::vector<std::string>{logged});
            EXPECT_EQ(cert_util_error_code(), pending ? 77u : 0u);
            EXPECT_EQ(uid, 7u);
            EXPECT_EQ(gid, 7u);
        }
    }
}

// ---- creating ------------------------------------------------------------

TEST_F(TargetDirs, AddCreatesAndGivesAwayAtMostTwoLevelsAboveNeverAboveTheRoot) {
    REQUIRE_REAL_ROOT();
    // Levels are relative to the store root, "" being the root itself. For "app/sub" the target
    // and its two levels above change, which are app and the root; for "a/b/c" the two levels are
    // a/b and a, so the root keeps root:root.
    struct Case {
        const char *name;
        std::vector<std::string> created;    // new, mode 0755
        std::vector<std::string> changed;    // given to wsd:cert
        std::vector<std::string> unchanged;  // keep root:root
    } const cases[] = {
        {"app", {"app"}, {"app", ""}, {"/etc"}},
        {"app/sub", {"app", "app/sub"}, {"app/sub", "app", ""}, {"/etc"}},
        {"a/b/c", {"a", "a/b", "a/b/c"}, {"a/b/c", "a/b", "a"}, {""}},
        // A closing "/" makes the target its own first level above.
        {"app/", {"app"}, {"app", ""}, {"/etc"}},
        {"app/sub/", {"app", "app/sub"}, {"app/sub", "app"}, {""}},
        {"a..b", {"a..b"}, {"a..b", ""}, {"/etc"}},  // dots inside a component are no parent
    };
    auto full = [](const std::string &level) { return level.front() == '/' ? level : kRoot + level; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse names such as app, and a directory left from the round before would not
        // show that this call made it.
        fresh_store();
        ASSERT_EQ(cert_util_add_target_dir(c.name, kWsdUid, kCertGid), 0);
        for (const auto &level : c.created) EXPECT_EQ(file_info(full(level)).mode, 0755u) << level;
        for (const auto &level : c.changed) expect_owner(full(level), kWsdUid, kCertGid);
        for (const auto &level : c.unchanged) expect_owner(full(level), 0, 0);
        EXPECT_TRUE(log.lines().empty());

        // And back: the same levels return to root.
        ASSERT_EQ(cert_util_add_target_dir(c.name, 0, 0), 0);
        // This second call finds the directories already there and still changes their owners, so
        // the walk does not depend on having created anything.
        for (const auto &level : c.changed) expect_owner(full(level), 0, 0);
    }
}

TEST_F(TargetDirs, AddToAnExistingDirectoryChangesOwnersButNoModes) {
    REQUIRE_REAL_ROOT();
    // The group is passed as -1 and stays as it was on each level: cert on mgmt/store and mgmt, 0
    // on the root. Only the user id changes on the way up.
    EXPECT_EQ(cert_util_add_target_dir("mgmt/store", kNobodyUid, static_cast<gid_t>(-1)), 0);
    for (const auto &level : {kStore, kRoot + "mgmt"}) expect_owner(level, kNobodyUid, kCertGid);
    expect_owner(kRoot, kNobodyUid, 0);
    EXPECT_EQ(file_info(kStore).mode, 0775u);
    EXPECT_EQ(file_info(kRoot + "mgmt").mode, 0775u);
    EXPECT_EQ(file_info(kRoot).mode, 0755u);
    // The walk goes straight up from the target, so a sibling such as mgmt/ca is not part of it.
    expect_owner(kRoot + "mgmt/ca", kWsdUid, kCertGid);
    expect_owner("/etc", 0, 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TargetDirs, AddFailsWithMinusOneWhenTheDirectoryCannotBeMade) {
    // The first name is a regular file, the second lies below one. Both end in -1, which sets a
    // directory that could not be made apart from the 1 of a refused name or a failed owner
    // change.
    for (const std::string name : {"mgmt/store/certificates.conf", "mgmt/store/certificates.conf/x"}) {
        SCOPED_TRACE(name);
        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(cert_util_add_target_dir(name.c_str(), kNobodyUid, kNobodyGid), -1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL, "Not a directory when mkdir '" + kRoot + name + "'"),
                  "");
        expect_owner(kRoot, 0, 0);
    }

    REQUIRE_REAL_ROOT();
    cert_util_clear_error();
    log.clear();
    // mgmt belongs to wsd:cert with mode 0775, so others may enter but not write, and the plain
    // user cannot make a directory in it.
    EXPECT_EQ(0, test::run_unprivileged([this] {
                  int rc = cert_util_add_target_dir("mgmt/new", kNobodyUid, kNobodyGid);
                  return test::child_result(test::result_mismatch(rc, -1) +
                                            report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                                            "Permission denied when mkdir '/etc/certs/mgmt/new'"));
              }));
    EXPECT_FALSE(test::exists(kRoot + "mgmt/new"));
}

TEST_F(TargetDirs, AddStopsAtTheFirstFailedChangeAndUndoesNothing) {
    REQUIRE_REAL_ROOT();
    const std::string open = kRoot + "open";
    // make_dir sets the mode again with chmod, so the umask of 022 does not cut 0777 down and the
    // plain user can create entries here.
    test::make_dir(open, 0, 0, 0777);
    // The target cannot be given away: it was made and stays.
    EXPECT_EQ(0, test::run_unprivileged([this, &open] {
                  // mkdir works, but giving the new directory to wsd takes privilege. The result
                  // is 1 and not -1, because the directory exists by then.
                  int rc = cert_util_add_target_dir("open/new", kWsdUid, kCertGid);
                  const std::string want = "Operation not permitted when chown 3901.3902 " + open + "/new";
                  return test::child_result(test::result_mismatch(rc, 1) +
                                            report_mismatch(log, CERT_UTIL_ERR_GENERAL, want));
              }));
    EXPECT_TRUE(cert_util_target_dir_exists("open/new"));
    expect_owner(open + "/new", kNobodyUid, kNobodyGid);

    // The target changes, the level above may not: the target keeps its new group.
    test::make_dir(open + "/mine", kNobodyUid, 0, 0755);
    EXPECT_EQ(0, test::run_unprivileged([this, &open] {
                  // The owner may move its directory to its own group, so the target step
                  // succeeds; open belongs to root, so the next step up fails. The unchanged user
                  // id appears as -1 in the message.
                  int rc = cert_util_add_target_dir("open/mine", static_cast<uid_t>(-1), kNobodyGid);
                  return test::child_result(test::result_mismatch(rc, 1) +
                                            report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                                            "Operation not permitted when chown -1.3903 " + open));
              }));
    expect_owner(open + "/mine", kNobodyUid, kNobodyGid);
    expect_owner(open, 0, 0);
}

TEST_F(TargetDirs, AddRefusesParentNamesBeforeTouchingAnything) {
    const std::string levels[] = {kRoot, kRoot + "mgmt", "/etc"};
    std::vector<test::FileInfo> before;
    // Owners are recorded beforehand and compared at the end, so the test does not depend on which
    // ids the store is laid with.
    for (const auto &level : levels) before.push_back(file_info(level));
    for (const char *name : kParentNames) {
        SCOPED_TRACE(name);
        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(cert_util_add_target_dir(name, kNobodyUid, kNobodyGid), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_INVALID_PARAM, "Parameter to 'cert_util_add_target_dir'"), "");
    }
    // These are the places the names lead to: "../x" to /etc/x, "mgmt/../x" to x in the store, and
    // "a/../../etc" to /etc/etc, with a as its first component.
    for (const auto &made : {kRoot + "x", kRoot + "a", std::string("/etc/x"), std::string("/etc/etc")})
        EXPECT_FALSE(test::exists(made)) << made;
    for (std::size_t i = 0; i < before.size(); ++i) expect_owner(levels[i], before[i].uid, before[i].gid);
}

// Links below the store root, laid anew for each case: two to a directory
// outside the store, one to a directory inside it, one to nothing.
const std::string kOutside = "/etc/outside";

// Has to run on a fresh store, since symlink fails when the link name is taken. The two paths
// outside the store are removed here; /etc/nowhere must be absent for its link to lead to nothing.
void lay_links() {
    std::filesystem::remove_all(kOutside);
    std::filesystem::remove_all("/etc/nowhere");
    test::make_dir(kOutside);
    test::make_dir(kOutside + "/sub");
    // The link placed in this directory climbs three levels, from mgmt/inner over mgmt and the
    // store root to /etc, and so reaches /etc/outside by a relative path.
    test::make_dir(kRoot + "mgmt/inner");
    const std::pair<std::string, std::string> links[] = {
        {kOutside, kRoot + "app"},
        {"../../../outside", kRoot + "mgmt/inner/out"},
        {"mgmt/ca", kRoot + "to_ca"},
        {"/etc/nowhere", kRoot + "dangling"},
    };
    for (const auto &[target, link] : links)
        if (::symlink(target.c_str(), link.c_str()) != 0) ADD_FAILURE() << "cannot link " << link;
}

// Every level below the root of these names is a link, or below one.
const char *const kNamesThroughLinks[] = {
    "app",   "app/",      "app/sub",  "app/sub/",     "app/new", "app/new/deeper", "mgmt/inner/out/sub",
    "to_ca", "to_ca/new", "dangling", "dangling/new",
};

// What a refused name must have left as it was: the link targets, what they
// hold and the owners down from the store root.
void expect_links_untouched() {
    EXPECT_EQ(file_info(kOutside).uid, 0u);
    EXPECT_EQ(file_info(kOutside + "/sub").uid, 0u);
    EXPECT_FALSE(test::exists(kOutside + "/new"));
    EXPECT_FALSE(test::exists(kRoot + "mgmt/ca/new"));
    EXPECT_FALSE(test::exists("/etc/nowhere"));
    EXPECT_EQ(file_info(kRoot).uid, 0u);
    // Compared with its neighbour mgmt: an owner change that followed to_ca would reach mgmt/ca
    // but not mgmt, and the two would then differ.
    EXPECT_EQ(file_info(kRoot + "mgmt/ca").uid, file_info(kRoot + "mgmt").uid);
    // lstat looks at the link itself. A link that was removed, or replaced by a real directory of
    // the same name, fails here even if its target is unharmed.
    for (const auto &link : {"app", "mgmt/inner/out", "to_ca", "dangling"}) {
        struct stat st {};
        EXPECT_TRUE(::lstat((kRoot + link).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
    }
}

TEST_F(TargetDirs, AddRefusesNamesThroughLinksBelowTheStoreRoot) {
    for (const char *name : kNamesThroughLinks) {
        SCOPED_TRACE(name);
        fresh_store();
        lay_links();
        // Without the refusal "app/new" would create /etc/outside/new, and "app" would give the
        // outside directory to another user.
        EXPECT_EQ(cert_util_add_target_dir(name, kNobodyUid, kNobodyGid), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_INVALID_PARAM, "Parameter to 'cert_util_add_target_dir'"), "");
        expect_links_untouched();
    }
}

TEST_F(TargetDirs, RemoveRefusesNamesThroughLinksBelowTheStoreRoot) {
    for (const char *name : kNamesThroughLinks) {
        SCOPED_TRACE(name);
        fresh_store();
        lay_links();
        EXPECT_EQ(cert_util_rm_target_dir(name), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_INVALID_PARAM, "Parameter to 'cert_util_rm_target_dir'"), "");
        expect_links_untouched();
        // /etc/outside/sub is empty, so an rmdir through "app/sub" would succeed; its presence
        // shows that the name was turned down before that.
        EXPECT_TRUE(test::exists(kOutside + "/sub"));
    }
}

// A link swapped in after the check cannot be shown deterministically; what
// can be is that the levels below the root are changed without following a
// link (lchown) and the root with chown: here chown alone is made to fail.
TEST_F(TargetDirs, OwnerStepsBelowTheRootDoNotFollowLinks) {
#ifndef SYS_chown
    GTEST_SKIP() << "chown and lchown are one system call on this architecture";
#else
    REQUIRE_REAL_ROOT();
    EXPECT_EQ(0, test::run_in_child([this] {
                  // Only chown is broken, so the levels changed with lchown go through and the
                  // walk stops at the root. The message names /etc/certs, and both levels below
                  // already carry the new owner, which also shows that the walk runs from the
                  // target upwards.
                  if (!test::fail_syscalls({SYS_chown}, EPERM)) return 99;
                  int rc = cert_util_add_target_dir("app/sub", kNobodyUid, kNobodyGid);
                  const std::string want = "Operation not permitted when chown 3903.3903 /etc/certs";
                  return test::child_result(test::result_mismatch(rc, 1) +
                                            report_mismatch(log, CERT_UTIL_ERR_GENERAL, want));
              }));
    expect_owner(kRoot + "app/sub", kNobodyUid, kNobodyGid);
    expect_owner(kRoot + "app", kNobodyUid, kNobodyGid);
    expect_owner(kRoot, 0, 0);
#endif
}

// A device may keep its store on another partition: the root itself may be
// a link, and its owner step follows it as before.
TEST_F(TargetDirs, StoreRootMayBeALink) {
    REQUIRE_REAL_ROOT();
    const std::string real = "/etc/certs.real";
    // Rename cannot replace a directory that has entries, so one left from an earlier run is
    // removed first.
    std::filesystem::remove_all(real);
    ASSERT_EQ(::rename("/etc/certs", real.c_str()), 0);
    ASSERT_EQ(::symlink("certs.real", "/etc/certs"), 0);

    EXPECT_EQ(cert_util_add_target_dir("app/sub", kWsdUid, kCertGid), 0);
    // The owners are read on the real directories. The last entry is the link's target, so the
    // root step changed the directory and not just the link.
    for (const auto &level : {real + "/app/sub", real + "/app", real}) expect_owner(level, kWsdUid, kCertGid);
    EXPECT_EQ(cert_util_rm_target_dir("app/sub"), 0);
    EXPECT_FALSE(test::exists(real + "/app"));
    EXPECT_TRUE(log.lines().empty());
}

// ---- removing ------------------------------------------------------------

TEST_F(TargetDirs, RemoveTakesEmptiedLevelsBelowTheStoreRootOnly) {
    // Removal takes the target and then up to three levels above while they are empty. "a/b/c/d/e"
    // loses e, d, c and b, and a stays although it is empty too. A level that still holds
    // something ends the walk without a warning, and a target that is already missing does not
    // stop it.
    struct Case {
        const char *label;
        bool empty_root;  // nothing else in the store root
        std::vector<std::string> lay;
        const char *name;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
        std::vector<std::string> warnings;
    } const cases[] = {
        {"two components", false, {"app", "app/sub"}, "app/sub", {"app/sub", "app"}, {""}, {}},
        {"level above holds others", false, {}, "mgmt/ca", {"mgmt/ca"}, {"mgmt", "mgmt/store"}, {}},
        {"missing target, empty level above", false, {"app"}, "app/sub", {"app"}, {""}, {}},
        {"at most three levels above",
         false,
         {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e"},
         "a/b/c/d/e",
         {"a/b/c/d/e", "a/b/c/d", "a/b/c", "a/b"},
         {"a"},
         {}},
        {"one component, root left empty", true, {"app"}, "app", {"app"}, {""}, {}},
        {"two components, root left empty", true, {"app", "app/sub"}, "app/sub", {"app/sub", "app"}, {""}, {}},
        {"a '.' level is the root", true, {"app"}, "./app", {"app"}, {""}, {}},
        // The cut after a closing "/" names the target again, which is gone.
        {"closing slash",
         true,
         {"app"},
         "app/",
         {"app"},
         {""},
         {"'No such file or directory' when rmdir '/etc/certs/app'"}},
        {"closing slash, two components",
         false,
         {"app", "app/sub"},
         "app/sub/",
         {"app/sub"},
         {"app"},
         {"'No such file or directory' when rmdir '/etc/certs/app/sub'"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        fresh_store();
        // With nothing else in the root it could really be removed, so its survival is due to the
        // rule and not to leftover content.
        if (c.empty_root) empty_store_root();
        // make_dir creates one level at a time, so the lists name parents before their children.
        for (const auto &dir : c.lay) test::make_dir(kRoot + dir);
        EXPECT_EQ(cert_util_rm_target_dir(c.name), 0);
        for (const auto &dir : c.gone) EXPECT_FALSE(test::exists(kRoot + dir)) << dir;
        for (const auto &dir : c.kept) EXPECT_TRUE(cert_util_target_dir_exists(dir.c_str())) << dir;
        EXPECT_EQ(log.warnings(), c.warnings);
        // A problem above the target sets the error code although the call returned 0, so the
        // result alone does not tell that a warning was given.
        EXPECT_EQ(cert_util_error_code(), c.warnings.empty() ? 0u : CERT_UTIL_ERR_GENERAL);
    }
}

TEST_F(TargetDirs, RemoveNeverTriesTheStoreRootOrAbove) {
    REQUIRE_REAL_ROOT();
    // Removing an empty store root, or its holder /etc, would fail for this
    // caller with a permission error that the walk reports: nothing is reported.
    empty_store_root();
    // Removing an entry takes write access to the directory that holds it, so the root is opened
    // up to let the plain user delete app. /etc stays closed, which is what would turn an attempt
    // on the root into a reported error.
    ASSERT_EQ(::chmod(kRoot.c_str(), 0777), 0);
    test::make_dir(kRoot + "app", kNobodyUid, kNobodyGid);
    test::make_dir(kRoot + "app/sub", kNobodyUid, kNobodyGid);
    EXPECT_EQ(0, test::run_unprivileged([this] {
                  int rc = cert_util_rm_target_dir("app/sub");
                  std::string mismatch = test::result_mismatch(rc, 0);
                  // Only the first logged line is passed on; it is enough to show what was tried.
                  if (!log.lines().empty()) mismatch += "logged: " + log.lines().front().message;
                  return test::child_result(mismatch);
              }));
    EXPECT_FALSE(test::exists(kRoot + "app"));
    EXPECT_TRUE(cert_util_target_dir_exists(nullptr));
}

TEST_F(TargetDirs, RemoveFailsWhenTheTargetStays) {
    // A target that is still there afterwards makes the call fail, unlike a missing one. The
    // directory is held by its index file, and the file itself is not unlinked because rmdir
    // accepts directories only.
    struct Case {
        const char *name;
        const char *text;
    } const cases[] = {
        {"mgmt/store", "Directory not empty"},
        {"mgmt/store/certificates.conf", "Not a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(cert_util_rm_target_dir(c.name), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                  std::string(c.text) + " when rmdir '" + kRoot + c.name + "'"),
                  "");
    }
    // Neither attempt may have cost the store its index, whose content is still as laid.
    EXPECT_EQ(test::read_file(kIndex), "[Certificates]\n");
}

TEST_F(TargetDirs, RemoveReportsALevelAboveThatCannotGoAndStillSucceeds) {
    REQUIRE_REAL_ROOT();
    test::make_dir(kRoot + "p");
    // The plain user owns lvl and can therefore remove t from it, but removing lvl takes write
    // access to p, which is root's with mode 0755.
    test::make_dir(kRoot + "p/lvl", kNobodyUid, kNobodyGid);
    test::make_dir(kRoot + "p/lvl/t", kNobodyUid, kNobodyGid);
    EXPECT_EQ(0, test::run_unprivileged([this] {
                  // The result follows the target alone: t is gone, so it is 0, while the level
                  // that could not go is reported as a warning with its path.
                  int rc = cert_util_rm_target_dir("p/lvl/t");
                  return test::child_result(test::result_mismatch(rc, 0) +
                                            report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                                            "'Permission denied' when rmdir '/etc/certs/p/lvl'"));
              }));
    EXPECT_FALSE(test::exists(kRoot + "p/lvl/t"));
    EXPECT_TRUE(cert_util_target_dir_exists("p/lvl"));
}

TEST_F(TargetDirs, RemoveRefusesParentNamesAndTheStoreRootItself) {
    const std::string refused = "Parameter to 'cert_util_rm_target_dir'";
    // Each of these would remove the empty directory "e", or an empty store root.
    empty_store_root();
    test::make_dir(kRoot + "e");
    // The directory exists, so nothing but the refusal keeps it. "e/../e" and "../certs/e" both
    // lead back to e itself.
    for (const char *name : {"e/../e", "../certs/e", "e/..", "e/../../certs/e"}) {
        SCOPED_TRACE(name);
        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(cert_util_rm_target_dir(name), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_INVALID_PARAM, refused), "");
        EXPECT_TRUE(cert_util_target_dir_exists("e"));
    }
    // Leaves the root empty, so that an rmdir on it would succeed and a missing refusal would
    // show.
    ASSERT_EQ(::rmdir((kRoot + "e").c_str()), 0);
    // Slashes and "." components add no level, so these spellings all mean the store root, just as
    // NULL and the empty name do. Creating and looking up accept the root as a level, removing
    // does not.
    for (const char *name : {static_cast<const char *>(nullptr), "", "/", "//", ".", "./", "/./"}) {
        SCOPED_TRACE(name ? name : "NULL");
        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(cert_util_rm_target_dir(name), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_INVALID_PARAM, refused), "");
        EXPECT_TRUE(cert_util_target_dir_exists(nullptr));
    }
}

}  // namespace
