// Cases that wait for the lock's full time-out of 32 attempts, one second apart.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "lock_holder.h"
#include "store_fixture.h"

namespace {

using namespace std::chrono_literals;
using test::LockHolder;
using test::seconds_since;

class ServiceLockTimeout : public test::StoreTest {
protected:
    const std::string path = cert_util_get_properties_conf_full();

    // The descriptor variable starts with a marker value, which a failed lock must leave
    // unwritten.
    void expect_time_out(int fd_before, int fd_after, double waited) {
        EXPECT_EQ(fd_after, fd_before);
        // The lower bound implies a pause after every attempt, the last included: 32 pauses take
        // 32 seconds, 31 would fall short.
        EXPECT_GE(waited, 31.9);
        EXPECT_LT(waited, 32.9) << "more than 32 attempts";
        EXPECT_EQ(log.warnings(), std::vector<std::string>{"Failed to acquire certificate service lock: time out\n"});
        // The error recorded before the wait must survive it; the time-out shows only in the log.
        EXPECT_EQ(cert_util_error_code(), 9u);
        EXPECT_STREQ(cert_util_error_msg(), "untouched");
    }
};

TEST_F(ServiceLockTimeout, AnotherProcessKeepsTheLock) {
    LockHolder holder(path, 34s);  // outlasts the 32 attempts, then goes
    ASSERT_TRUE(holder.held());
    cert_util_error_code_msg(9, "untouched");
    int fd = 99;
    // Taken once the holder is running, so that a higher number afterwards can only come from the
    // lock call.
    int free_before = test::lowest_free_descriptor();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cert_util_lock(&fd, path.c_str()), 1);
    expect_time_out(99, fd, seconds_since(start));
    EXPECT_EQ(test::lowest_free_descriptor(), free_before) << "a descriptor stayed open";
}

// The lock is not re-entrant: a process that already holds it waits out the full time-out against
// itself.
TEST_F(ServiceLockTimeout, SecondLockInTheSameProcess) {
    int first = -1;
    ASSERT_EQ(cert_util_lock(&first, path.c_str()), 0);
    cert_util_error_code_msg(9, "untouched");
    int fd = 98;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cert_util_lock(&fd, path.c_str()), 1);
    expect_time_out(98, fd, seconds_since(start));
    cert_util_unlock(first);
}

}  // namespace
