/*
 * Checks how the cert_util calls that change a file's owner and mode behave by path, through an
 * open stream and with the owner copied from a directory. The tests start from one root-owned 0644
 * file, make a call, read owner and mode back from disk and compare the recorded error and log
 * text. Calls that change both set the owner first and the mode second, and a failure in the
 * second step leaves the first in force. Cases that need a plain user or a failing system call run
 * in a child and hand back a number, where 0 means that nothing differed.
 */
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "fs_support.h"

namespace {

using test::file_info;
using test::kCertGid;
using test::kNobodyGid;
using test::kNobodyUid;
using test::kWsdUid;
using test::report_mismatch;

const std::string kFile = test::kRoot + "file";
const std::string kMissing = test::kRoot + "missing";
// chown leaves an id alone when it is given as -1; the casts give that value the unsigned id
// types.
constexpr uid_t kKeepUid = static_cast<uid_t>(-1);
constexpr gid_t kKeepGid = static_cast<gid_t>(-1);

class Ownership : public test::StoreTest {
protected:
    // The file is laid after the base setup, so nothing done there can disturb the 0:0 0644 start
    // that the later comparisons count on.
    void SetUp() override {
        test::StoreTest::SetUp();
        test::make_file(kFile, 0, 0, 0644);
    }

    // Looks the file up again by path, so a change made through a descriptor is seen as well. The
    // mode is compared as bare permission bits, without the file type.
    void expect_file(uid_t uid, gid_t gid, mode_t mode) {
        auto info = file_info(kFile);
        EXPECT_EQ(info.uid, uid);
        EXPECT_EQ(info.gid, gid);
        EXPECT_EQ(info.mode, mode);
    }
};

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose,
// which must not be given NULL.
struct StreamCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;
// The mode string matters to the callers: "w" empties the file, while "r+" and "r" leave its
// content and only need the matching access rights.
Stream open_stream(const std::string &path, const char *how) { return Stream(std::fopen(path.c_str(), how)); }

// ---- by path, with ids --------------------------------------------------

TEST_F(Ownership, OwnModeByNameGivesAwayAndBack) {
    REQUIRE_REAL_ROOT();
    // The steps build on each other, because the file is not laid anew between them. After the
    // first it belongs to wsd:cert; the second passes -1 twice and must still find wsd:cert; the
    // third takes back the user alone; the last restores 0:0 0644.
    struct Step {
        uid_t uid;
        gid_t gid;
        mode_t mode;
        uid_t want_uid;
        gid_t want_gid;
    } const steps[] = {
        {kWsdUid, kCertGid, 0640, kWsdUid, kCertGid},
        {kKeepUid, kKeepGid, 0600, kWsdUid, kCertGid},  // -1 keeps both ids, only the mode changes
        {0, kKeepGid, 0660, 0, kCertGid},
        {0, 0, 0644, 0, 0},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(cert_util_set_own_mode_by_name(kFile.c_str(), s.uid, s.gid, s.mode), 0);
        expect_file(s.want_uid, s.want_gid, s.mode);
    }
    // Checked once after the loop: a success that logged or left an error in any of the four steps
    // would still show here.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

TEST_F(Ownership, OwnModeByNameStopsBeforeTheModeWhenOwnershipFails) {
    // The message names the ownership step. Had the call gone on to the mode after the failed
    // chown, the text about the access mode would have been reported instead.
    EXPECT_EQ(cert_util_set_own_mode_by_name(kMissing.c_str(), 0, 0, 0600), 1);
    EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL, "Failed to set file ownership: No such file or directory"),
              "");
    EXPECT_FALSE(test::exists(kMissing));

    // The recorded error and the log outlive a call, so both are emptied before the next failure
    // is compared.
    cert_util_clear_error();
    log.clear();
    // A null path is reported as EINVAL, not as the EFAULT that the system call itself gives for a
    // bad address.
    EXPECT_EQ(cert_util_set_own_mode_by_name(nullptr, 0, 0, 0600), 1);
    EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL, "Failed to set file ownership: Invalid argument"), "");

    REQUIRE_REAL_ROOT();
    // A caller without privilege may not give its own file away; the mode
    // it could have set is left alone.
    ASSERT_EQ(::chown(kFile.c_str(), kNobodyUid, kNobodyGid), 0);
    cert_util_clear_error();
    log.clear();
    // The caller owns the file here, so chmod to 0600 would be allowed. Finding 0644 afterwards
    // therefore shows that the mode step was skipped, not that it was refused.
    EXPECT_EQ(0, test::run_unprivileged([this] {
                  int rc = cert_util_set_own_mode_by_name(kFile.c_str(), kWsdUid, kKeepGid, 0600);
                  // Differences travel as text joined into one string, since a gtest failure
                  // recorded in a child process does not reach the parent's result.
                  return test::child_result(
                      test::result_mismatch(rc, 1) +
                      report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                      "Failed to set file ownership: Operation not permitted"));
              }));
    expect_file(kNobodyUid, kNobodyGid, 0644);
}

TEST_F(Ownership, OwnModeByNameKeepsTheNewOwnerWhenTheModeFails) {
    REQUIRE_REAL_ROOT();
    // This child keeps root's rights, unlike the unprivileged one, so the chown succeeds and the
    // mode step is the one that meets the error.
    EXPECT_EQ(0, test::run_in_child([this] {
                  // 99 marks that the failing call could not be set up, so that a broken
                  // precondition is not taken for a wrong result.
                  if (!test::fail_syscalls(test::path_chmod_calls(), EIO)) return 99;
                  int rc = cert_util_set_own_mode_by_name(kFile.c_str(), kWsdUid, kCertGid, 0600);
                  return test::child_result(test::result_mismatch(rc, 1) +
                                            report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                                            "Failed to set file access mode: Input/output error"));
              }));
    // Nothing is rolled back: the ids are the new ones, the mode is still the 0644 from the setup.
    expect_file(kWsdUid, kCertGid, 0644);
}

// ---- modes ---------------------------------------------------------------

TEST_F(Ownership, ModeIsSetByPathAndThroughAStreamThatIsNeitherFlushedNorClosed) {
    EXPECT_EQ(cert_util_set_mode_by_name(kFile.c_str(), 0640), 0);
    expect_file(0, 0, 0640);

    // Opening with "w" truncates but keeps owner and mode, so the 0640 set by path is still there
    // for the next call to replace.
    Stream stream = open_stream(kFile, "w");
    ASSERT_TRUE(stream);
    // glibc's fputs returns 1 on success. The eight characters are far fewer than the stream's
    // buffer holds, so they do not reach the file yet.
    ASSERT_EQ(std::fputs("buffered", stream.get()), 1);
    EXPECT_EQ(cert_util_set_mode(stream.get(), 0600), 0);
    expect_file(0, 0, 0600);
    EXPECT_EQ(test::read_file(kFile), "");  // still in the stream's buffer
    // A working flush after the mode change shows that the stream is still open and has kept its
    // text.
    EXPECT_EQ(std::fflush(stream.get()), 0);
    EXPECT_EQ(test::read_file(kFile), "buffered");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Ownership, ModeFailuresAreReportedAndChangeNothing) {
    // A memory stream has no file descriptor, so fileno fails on it with EBADF. It stands for a
    // valid stream that has nothing a mode could be set on.
    Stream no_descriptor(fmemopen(nullptr, 16, "w"));
    ASSERT_TRUE(no_descriptor);
    struct Case {
        const char *label;
        std::function<int()> call;
        const char *text;
    } const cases[] = {
        {"missing path", [] { return cert_util_set_mode_by_name(kMissing.c_str(), 0600); },
         "No such file or directory"},
        {"path below a file", [] { return cert_util_set_mode_by_name((kFile + "/x").c_str(), 0600); },
         "Not a directory"},
        {"NULL path", [] { return cert_util_set_mode_by_name(nullptr, 0600); }, "Invalid argument"},
        {"NULL stream", [] { return cert_util_set_mode(nullptr, 0600); }, "Bad file descriptor"},
        {"stream without descriptor", [&] { return cert_util_set_mode(no_descriptor.get(), 0600); },
         "Bad file descriptor"},
    };
    // The cases share the prefix and the result 1 and differ in the errno text alone. Error and
    // log are emptied in each round, as a leftover message would spoil the next comparison.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                  std::string("Failed to set file access mode: ") + c.text),
                  "");
    }
    // One look after all the cases is enough, as the modes asked for were 0600 and any that got
    // through would still be in place.
    expect_file(0, 0, 0644);

    REQUIRE_REAL_ROOT();
    // Someone else's file, by path and through a stream opened for reading.
    cert_util_clear_error();
    log.clear();
    // Changing a mode takes ownership, not write access. The file is root's with mode 0644, so the
    // plain user can open it for reading, yet both the path call and the stream call end in EPERM.
    EXPECT_EQ(0, test::run_unprivileged([this] {
                  std::string mismatch;
                  if (cert_util_set_mode_by_name(kFile.c_str(), 0666) != 1) mismatch += "by path succeeded; ";
                  mismatch += report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                              "Failed to set file access mode: Operation not permitted");
                  cert_util_clear_error();
                  log.clear();
                  Stream stream = open_stream(kFile, "r");
                  // 98 tells a stream that could not be opened apart from the 99 used for a system
                  // call that could not be made to fail.
                  if (!stream) return 98;
                  if (cert_util_set_mode(stream.get(), 0666) != 1) mismatch += "by stream succeeded; ";
                  mismatch += report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                              "Failed to set file access mode: Operation not permitted");
                  return test::child_result(mismatch);
              }));
    expect_file(0, 0, 0644);
}

// ---- through a stream, with account names --------------------------------

TEST_F(Ownership, OwnGivesTheStreamsFileToNamedAccountsAndBack) {
    REQUIRE_REAL_ROOT();
    // "r+" is used because it does not truncate; the file is empty from the setup, so content
    // appearing in it could only come from a flush.
    Stream stream = open_stream(kFile, "r+");
    ASSERT_TRUE(stream);
    ASSERT_EQ(std::fputs("buffered", stream.get()), 1);
    EXPECT_EQ(cert_util_set_own(stream.get(), "wsd", "cert"), 0);
    expect_file(kWsdUid, kCertGid, 0644);
    EXPECT_EQ(cert_util_set_own(stream.get(), "root", "root"), 0);
    expect_file(0, 0, 0644);
    // Still empty after two owner changes, so the calls worked on the descriptor and left the
    // buffered text where it was.
    EXPECT_EQ(test::read_file(kFile), "");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

TEST_F(Ownership, OwnFailsForAccountsItCannotLookUp) {
    Stream stream = open_stream(kFile, "r+");
    ASSERT_TRUE(stream);
    struct Case {
        const char *user;
        const char *group;
        const char *text;
    };
    // Runs one pair of names against the shared stream and expects the file untouched. For wsd
    // with an unknown group this means that a user already found is not applied when the group
    // lookup then fails.
    auto run = [&](const Case &c) {
        SCOPED_TRACE(std::string(c.user ? c.user : "NULL") + ":" + (c.group ? c.group : "NULL"));
        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(cert_util_set_own(stream.get(), c.user, c.group), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                  std::string("Failed to set file ownership: ") + c.text),
                  "");
        expect_file(0, 0, 0644);
    };
    // A lookup that finds nothing leaves errno at 0.
    for (const Case &c : {Case{"no_such_user", "cert", "Success"}, Case{"wsd", "no_such_group", "Success"},
                          Case{nullptr, "cert", "Invalid argument"}, Case{"wsd", nullptr, "Invalid argument"}})
        run(c);

    // Records larger than the 1024-byte scratch buffers. The scan of the
    // account file stops at such a record, so a name that would be looked
    // for past it fails the same way.
    const std::string gecos(1100, 'g');
    // The record is appended, so wsd, which stands earlier in the file, is still found before the
    // scan gets to the oversized one.
    test::add_account("/etc/passwd", "biguser:x:3950:3950:" + gecos + ":/nonexistent:/usr/sbin/nologin");
    // Starts with 3 characters and grows by 4 a round until at least 1100 are reached, which gives
    // 3 + 275 * 4 = 1103, more than the 1024 bytes of the scratch buffer.
    std::string members = "wsd";
    while (members.size() < 1100) members += ",wsd";
    test::add_account("/etc/group", "biggroup:x:3951:" + members);
    uid_t big_uid = 0;
    ASSERT_EQ(cert_util_map_user_to_uid("biguser", &big_uid), 0);  // the record itself is sound
    ASSERT_EQ(big_uid, 3950u);
    // The unknown user was reported as "Success" above. Now the scan meets the long record before
    // the end of the file, so the same name gives ERANGE.
    for (const Case &c : {Case{"biguser", "cert", "Numerical result out of range"},
                          Case{"wsd", "biggroup", "Numerical result out of range"},
                          Case{"no_such_user", "cert", "Numerical result out of range"}})
        run(c);
}

TEST_F(Ownership, OwnMayNotGiveFilesAwayUnprivileged) {
    REQUIRE_REAL_ROOT();
    ASSERT_EQ(::chown(kFile.c_str(), kNobodyUid, kNobodyGid), 0);
    // Both names can be looked up and the owner may open the file with "r+", so the refusal comes
    // from the ownership change itself.
    EXPECT_EQ(0, test::run_unprivileged([this] {
                  Stream stream = open_stream(kFile, "r+");
                  if (!stream) return 98;
                  int rc = cert_util_set_own(stream.get(), "wsd", "cert");
                  return test::child_result(
                      test::result_mismatch(rc, 1) +
                      report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                      "Failed to set file ownership: Operation not permitted"));
              }));
    expect_file(kNobodyUid, kNobodyGid, 0644);
}

TEST_F(Ownership, OwnModeSetsBothOrStopsAtTheFirstFailure) {
    REQUIRE_REAL_ROOT();
    {
        Stream stream = open_stream(kFile, "r+");
        ASSERT_TRUE(stream);
        EXPECT_EQ(cert_util_set_own_mode(stream.get(), "no_such_user", "cert", 0600), 1);
        EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL, "Failed to set file ownership: Success"), "");
        expect_file(0, 0, 0644);  // the mode step did not run

        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(cert_util_set_own_mode(stream.get(), "wsd", "cert", 0640), 0);
        expect_file(kWsdUid, kCertGid, 0640);
        EXPECT_TRUE(log.lines().empty());
        // Puts back 0:0 0644 for the child below. Without it the mode would still be 0640 and the
        // last comparison would fail.
        ASSERT_EQ(cert_util_set_own_mode(stream.get(), "root", "root", 0644), 0);
    }

    // Only the mode step fails: the new owner stays.
    EXPECT_EQ(0, test::run_in_child([this] {
                  Stream stream = open_stream(kFile, "r+");
                  // The mode is set through the descriptor here, so fchmod is the call to break,
                  // where the test by path had to break the path-based ones.
                  if (!stream || !test::fail_syscalls({SYS_fchmod}, EIO)) return 99;
                  int rc = cert_util_set_own_mode(stream.get(), "wsd", "cert", 0600);
                  return test::child_result(test::result_mismatch(rc, 1) +
                                            report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                                            "Failed to set file access mode: Input/output error"));
              }));
    expect_file(kWsdUid, kCertGid, 0644);
}

// ---- from the parent directory -------------------------------------------

class ParentDir : public Ownership {
protected:
    // Belongs to wsd:cert, as the first test below shows, and so differs from root's file in both
    // ids.
    const std::string dir = test::kRoot + "mgmt/store";
};

TEST_F(ParentDir, FileTakesTheDirectorysOwnerAndTheMode) {
    REQUIRE_REAL_ROOT();
    // The directory is only a source of ids and need not hold the file: kFile lies in the store
    // root, not in mgmt/store. The second call takes the root's 0:0 in the same way.
    EXPECT_EQ(cert_util_set_mode_own_by_parent_dir(dir.c_str(), kFile.c_str(), 0660), 0);
    expect_file(kWsdUid, kCertGid, 0660);
    EXPECT_EQ(cert_util_set_mode_own_by_parent_dir(test::kRoot.c_str(), kFile.c_str(), 0644), 0);
    expect_file(0, 0, 0644);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

TEST_F(ParentDir, NullPathsFailSilently) {
    const char *d = dir.c_str();
    const char *f = kFile.c_str();
    const std::pair<const char *, const char *> cases[] = {{nullptr, f}, {d, nullptr}, {nullptr, nullptr}};
    // The first round starts with no error, the second with a pending 77. The three calls in a
    // round are not separated by a clear, so one that set or wiped the error would show in the
    // checks after them.
    for (auto [with_pending, code] : {std::pair{false, 0u}, std::pair{true, 77u}}) {
        cert_util_clear_error();
        if (with_pending) cert_util_error_code_msg(77, "pending");
        for (const auto &[dir_path, file_path] : cases)
            EXPECT_EQ(cert_util_set_mode_own_by_parent_dir(dir_path, file_path, 0600), 1);
        EXPECT_EQ(cert_util_error_code(), code);
        EXPECT_STREQ(cert_util_error_msg(), with_pending ? "pending" : "");
    }
    EXPECT_TRUE(log.lines().empty());
    expect_file(0, 0, 0644);
}

TEST_F(ParentDir, MissingDirectoryOrFileIsReportedAndNothingIsMade) {
    // The directory is looked at first, so the file is neither opened nor changed when it is
    // missing.
    EXPECT_EQ(cert_util_set_mode_own_by_parent_dir(kMissing.c_str(), kFile.c_str(), 0600), 1);
    EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                              "Could not stat parent dir '" + kMissing + "': No such file or directory"),
              "");
    expect_file(0, 0, 0644);

    cert_util_clear_error();
    log.clear();
    // The file is opened without being created, so a missing one is an error and stays missing.
    EXPECT_EQ(cert_util_set_mode_own_by_parent_dir(dir.c_str(), kMissing.c_str(), 0600), 1);
    EXPECT_EQ(report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                              "Could not open dst file '" + kMissing + "': No such file or directory"),
              "");
    EXPECT_FALSE(test::exists(kMissing));
}

TEST_F(ParentDir, UnprivilegedCallerMayNotTakeAnotherOwner) {
    REQUIRE_REAL_ROOT();
    ASSERT_EQ(::chown(kFile.c_str(), kNobodyUid, kNobodyGid), 0);
    // The caller owns the file and can open it; taking the directory's ids is what fails. The mode
    // stays 0644, since it comes after the owner.
    EXPECT_EQ(0, test::run_unprivileged([this] {
                  int rc = cert_util_set_mode_own_by_parent_dir(dir.c_str(), kFile.c_str(), 0600);
                  return test::child_result(
                      test::result_mismatch(rc, 1) +
                      report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                      "Could not chown of " + kFile + " to 3901:3902: Operation not permitted"));
              }));
    expect_file(kNobodyUid, kNobodyGid, 0644);
}

TEST_F(ParentDir, FailedModeStepKeepsTheNewOwner) {
    REQUIRE_REAL_ROOT();
    EXPECT_EQ(0, test::run_in_child([this] {
                  // The ownership change is left working, so the new ids are already on the file
                  // when fchmod reports the error.
                  if (!test::fail_syscalls({SYS_fchmod}, EIO)) return 99;
                  int rc = cert_util_set_mode_own_by_parent_dir(dir.c_str(), kFile.c_str(), 0600);
                  return test::child_result(test::result_mismatch(rc, 1) +
                                            report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                                            "Failed to set file access mode: Input/output error"));
              }));
    expect_file(kWsdUid, kCertGid, 0644);
}

TEST_F(ParentDir, UnreadableDirectoryCannotBeSyncedButTheChangesStay) {
    REQUIRE_REAL_ROOT();
    // Searchable but not readable: stat works, opening it for the sync does not.
    const std::string locked = test::kRoot + "locked";
    test::make_dir(locked, kNobodyUid, kNobodyGid, 0300);
    // The file gets the caller's user id but group 0. An owner may move a file to its own group,
    // so this change is allowed and can be told apart from the starting state.
    ASSERT_EQ(::chown(kFile.c_str(), kNobodyUid, 0), 0);
    EXPECT_EQ(0, test::run_unprivileged([this, &locked] {
                  int rc = cert_util_set_mode_own_by_parent_dir(locked.c_str(), kFile.c_str(), 0600);
                  return test::child_result(
                      test::result_mismatch(rc, 1) +
                      report_mismatch(log, CERT_UTIL_ERR_GENERAL, "Could not sync changes to disc!"));
              }));
    // The call returned 1 although owner and mode are both set: the sync comes last and its
    // failure undoes nothing.
    expect_file(kNobodyUid, kNobodyGid, 0600);
}

TEST_F(ParentDir, FailedSyncOrCloseIsReportedOnceAndTheChangesStay) {
    REQUIRE_REAL_ROOT();
    for (long call : {long(SYS_fsync), long(SYS_close)}) {
        SCOPED_TRACE(call == SYS_fsync ? "fsync" : "close");
        // Each round leaves the file as wsd:cert 0600, so it is put back first; otherwise the
        // second round would pass without changing anything.
        ASSERT_EQ(::chown(kFile.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(kFile.c_str(), 0644), 0);
        EXPECT_EQ(0, test::run_in_child([this, call] {
                      if (!test::fail_syscalls({call}, EIO)) return 99;
                      int rc = cert_util_set_mode_own_by_parent_dir(dir.c_str(), kFile.c_str(), 0600);
                      return test::child_result(
                          test::result_mismatch(rc, 1) +
                          report_mismatch(log, CERT_UTIL_ERR_GENERAL, "Could not sync changes to disc!"));
                  }));
        expect_file(kWsdUid, kCertGid, 0600);
    }
}

}  // namespace
