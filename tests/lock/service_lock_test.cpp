/*
 * Checks taking and releasing the store's advisory lock, an flock on the properties file itself.
 * The tests call cert_util_lock and cert_util_unlock in this process, while a LockHolder keeps the
 * same file locked from another one for a set time. A failed lock must leave the caller's
 * descriptor variable as it was and report to the log; where a test sets a pending error
 * beforehand, that error must survive. Elapsed time tells how many attempts were made, because a
 * busy lock is tried again after a one-second pause.
 */
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "child_checks.h"
#include "lock_holder.h"
#include "read_only_mount.h"
#include "store_fixture.h"

namespace {

using namespace std::chrono_literals;
using test::LockHolder;
using test::lowest_free_descriptor;
using test::seconds_since;

class ServiceLock : public test::StoreTest {
protected:
    const std::string path = cert_util_get_properties_conf_full();
};

// F_GETFD only reads the descriptor's flags, so asking changes neither the descriptor nor its
// lock.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The caller still holds the descriptor; a program started meanwhile must
// not, or it keeps the store locked for as long as it runs.
TEST_F(ServiceLock, ProgramStartedWhileTheLockIsHeldInheritsNoLockedDescriptor) {
    int fd = -1;
    ASSERT_EQ(cert_util_lock(&fd, path.c_str()), 0);
    EXPECT_EQ(test::started_program_holds_lock(path), 0);
    cert_util_unlock(fd);
}

TEST_F(ServiceLock, MissingFileIsNotCreatedAndOnlyLogged) {
    const std::string missing = "/etc/certs/mgmt/conf/missing.conf";
    cert_util_error_code_msg(77, "pending");
    int fd = 12345;
    // New descriptors get the lowest free number, so one left open by the failed call would change
    // this value.
    int free_before = lowest_free_descriptor();
    EXPECT_EQ(cert_util_lock(&fd, missing.c_str()), 1);
    EXPECT_EQ(fd, 12345);
    EXPECT_EQ(lowest_free_descriptor(), free_before);
    EXPECT_FALSE(test::exists(missing));
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Failed to open certificate service lock file '" + missing +
                                                       "': No such file or directory\n"});
    EXPECT_EQ(cert_util_error_code(), 77u);
    EXPECT_STREQ(cert_util_error_msg(), "pending");
}

TEST_F(ServiceLock, FreeLockIsTakenAtOnce) {
    auto start = std::chrono::steady_clock::now();
    int fd = -1;
    ASSERT_EQ(cert_util_lock(&fd, path.c_str()), 0);
    // Well below the one-second pause, so the first attempt must have succeeded.
    EXPECT_LT(seconds_since(start), 0.5);
    EXPECT_TRUE(is_open(fd));

    // Held: another open file description cannot take it.
    int other = ::open(path.c_str(), O_RDWR);
    // An flock belongs to the open file description, not to the process, so a second open() in
    // this same process is refused just as another process would be.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);

    cert_util_unlock(fd);
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);
}

TEST_F(ServiceLock, WaitsForAHolderThatReleasesAfterThreeAndAHalfSeconds) {
    // Attempts fall at about 0, 1, 2, 3 and 4 seconds. A release at 3.5 lies midway between two of
    // them, which leaves half a second of slack either way.
    LockHolder holder(path, 3500ms);
    ASSERT_TRUE(holder.held());
    auto start = std::chrono::steady_clock::now();
    int fd = -1;
    ASSERT_EQ(cert_util_lock(&fd, path.c_str()), 0);
    double waited = seconds_since(start);
    // Four failed attempts, each followed by a one-second sleep; the fifth succeeds.
    EXPECT_GE(waited, 3.9);
    EXPECT_LT(waited, 5.0);
    cert_util_unlock(fd);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ServiceLock, FollowsTheStoreWhenTheHolderReplacesIt) {
    // The holder writes a new store file and renames it over the old one
    // before it releases, as every writer of the store does.
    LockHolder holder(path, 1500ms, [this] {
        // Written beside the store because rename() replaces a file only within one file system.
        // Both files exist at that moment, so their inode numbers must differ.
        std::string fresh = path + ".new";
        test::write_file(fresh, "[replaced]\n");
        if (::rename(fresh.c_str(), path.c_str()) != 0) _exit(5);
    });
    ASSERT_TRUE(holder.held());
    struct stat before {};
    // Has to be read while the holder still keeps the lock, before its callback swaps the file.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    int fd = -1;
    ASSERT_EQ(cert_util_lock(&fd, path.c_str()), 0);
    EXPECT_EQ(holder.wait(), 0);

    struct stat held {};
    struct stat now {};
    // fstat tells which file the lock is on, stat which file the path names now. A waiter that
    // kept its first descriptor would end up locking the replaced file, and anyone opening the
    // path afterwards would find the new one unlocked.
    ASSERT_EQ(::fstat(fd, &held), 0);
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino) << "the holder did not replace the file";
    EXPECT_EQ(held.st_ino, now.st_ino);
    EXPECT_EQ(held.st_dev, now.st_dev);

    // The lock excludes whoever opens the store now.
    int other = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    ::close(other);
    cert_util_unlock(fd);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ServiceLock, StoreRemovedWhileWaitingGivesTheOpenMessage) {
    // The attempts at about 0 and 1 seconds find the file locked; the next one comes after the
    // removal. It has to open the path again to notice, as a descriptor kept from before could
    // still be locked although the name is gone.
    LockHolder holder(path, 1500ms, [this] { ::unlink(path.c_str()); });
    ASSERT_TRUE(holder.held());
    int fd = 4242;
    int free_before = lowest_free_descriptor();
    EXPECT_EQ(cert_util_lock(&fd, path.c_str()), 1);
    EXPECT_EQ(fd, 4242);
    EXPECT_EQ(lowest_free_descriptor(), free_before) << "a descriptor stayed open";
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Failed to open certificate service lock file '" + path +
                                                       "': No such file or directory\n"});
    EXPECT_FALSE(test::exists(path));
}

TEST_F(ServiceLock, LockErrorOtherThanBusyEndsAtOnceWithoutADescriptorLeft) {
    // Runs in a child so that the failing flock does not affect later tests. Expectations recorded
    // there would not reach this process, so each check returns its own number and 0 means that
    // all passed.
    int status = test::run_in_child([this] {
        if (!test::fail_syscalls({SYS_flock}, ENOLCK)) return 99;
        int free_before = lowest_free_descriptor();
        int fd = 555;
        auto start = std::chrono::steady_clock::now();
        if (cert_util_lock(&fd, path.c_str()) != 1 || fd != 555) return 1;
        // Half a second is less than one pause, so a longer run would mean that the error was
        // retried like a busy lock.
        if (seconds_since(start) > 0.5) return 2;
        if (log.warnings() != std::vector<std::string>{"Failed to acquire certificate service lock: "
                                                       "No locks available\n"})
            return 3;
        return lowest_free_descriptor() == free_before ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

// A file that cannot be opened for writing because its file system is
// read-only is locked through a read-only descriptor, which excludes others
// as well and is not inherited either.
TEST_F(ServiceLock, FileOnAReadOnlyFileSystemIsLockedAllTheSame) {
    test::ReadOnlyMount frozen("/etc/certs/mgmt/conf");
    int fd = -1;
    ASSERT_EQ(cert_util_lock(&fd, path.c_str()), 0);
    // O_ACCMODE masks the access mode out of the status flags. Read-only here shows that the mount
    // took effect and that the lock does not depend on write access.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(test::locked_elsewhere(path));
    EXPECT_EQ(test::started_program_holds_lock(path), 0);
    cert_util_unlock(fd);
    EXPECT_FALSE(test::locked_elsewhere(path));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ServiceLock, DirectoryCannotBeOpenedAsTheLockFile) {
    int fd = 7;
    // A directory can be opened for reading, so the read-only way of locking must not be tried
    // here: the error from opening for writing is the one reported.
    EXPECT_EQ(cert_util_lock(&fd, "/etc/certs/mgmt/conf"), 1);
    EXPECT_EQ(fd, 7);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Failed to open certificate service lock file "
                                                       "'/etc/certs/mgmt/conf': Is a directory\n"});
}

TEST_F(ServiceLock, UnlockOfAnOpenDescriptorWithoutLockLogsNothingAndCloses) {
    // Opened directly and never locked. Unlocking a file that holds no lock is no error for flock,
    // so there is nothing to log.
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    cert_util_unlock(fd);
    EXPECT_FALSE(is_open(fd));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ServiceLock, UnlockOfAClosedDescriptorLogsBothMessages) {
    // Leaves a number that refers to no open file. Nothing may open a file between the close and
    // the unlock, or the number would be reused and both calls would succeed on that file.
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ::close(fd);
    cert_util_error_code_msg(5, "kept");
    cert_util_unlock(fd);
    // Two messages, in this order, show that the close is still attempted after the unlock has
    // failed.
    EXPECT_EQ(log.warnings(), (std::vector<std::string>{
                                  "Failed to unlock certificate service lock: Bad file descriptor\n",
                                  "Failed to close certificate service lock file: Bad file descriptor\n",
                              }));
    EXPECT_EQ(cert_util_error_code(), 5u);
    EXPECT_STREQ(cert_util_error_msg(), "kept");
}

}  // namespace
