// Cases that wait for the lock's full time-out of 32 attempts, one second
// apart, or that take the lock under a periodic signal.
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <sys/time.h>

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

    void expect_time_out(int fd_before, int fd_after, double waited) {
        EXPECT_EQ(fd_after, fd_before);
        EXPECT_GE(waited, 31.9);
        EXPECT_LT(waited, 32.9) << "more than 32 attempts";
        EXPECT_EQ(log.warnings(),
                  std::vector<std::string>{"Failed to acquire certificate service lock: time out\n"});
        EXPECT_EQ(cert_util_error_code(), 9u);
        EXPECT_STREQ(cert_util_error_msg(), "untouched");
    }
};

// A 100 ms interval timer whose signal interrupts whatever the process waits
// in: the handler does nothing and is installed without SA_RESTART.
class PeriodicSignal {
public:
    PeriodicSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &old_action_);
        const itimerval every_100ms{{0, 100000}, {0, 100000}};
        ::setitimer(ITIMER_REAL, &every_100ms, nullptr);
    }
    // A signal sent just before the timer stops may still be pending (valgrind
    // delivers signals at points of its own), and under the old action it
    // would end the test: it is taken off first.
    ~PeriodicSignal() {
        sigset_t alarm, old_mask;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        ::pthread_sigmask(SIG_BLOCK, &alarm, &old_mask);
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        const timespec no_wait{};
        while (::sigtimedwait(&alarm, nullptr, &no_wait) == SIGALRM) {
        }
        ::sigaction(SIGALRM, &old_action_, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    }
    PeriodicSignal(const PeriodicSignal &) = delete;
    PeriodicSignal &operator=(const PeriodicSignal &) = delete;

private:
    struct sigaction old_action_ {};
};

TEST_F(ServiceLockTimeout, AnotherProcessKeepsTheLock) {
    LockHolder holder(path, 34s);  // outlasts the 32 attempts, then goes
    ASSERT_TRUE(holder.held());
    cert_util_error_code_msg(9, "untouched");
    int fd = 99;
    int free_before = test::lowest_free_descriptor();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cert_util_lock(&fd, path.c_str()), 1);
    expect_time_out(99, fd, seconds_since(start));
    EXPECT_EQ(test::lowest_free_descriptor(), free_before) << "a descriptor stayed open";
}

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

// Each wait lasts its whole second, so the signal does not shorten the bound.
TEST_F(ServiceLockTimeout, PeriodicSignalDoesNotShortenTheWait) {
    LockHolder holder(path, 34s);
    ASSERT_TRUE(holder.held());
    cert_util_error_code_msg(9, "untouched");
    int fd = 97;
    double waited = 0;
    {
        PeriodicSignal signal;  // stopped before the holder is waited for
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(cert_util_lock(&fd, path.c_str()), 1);
        waited = seconds_since(start);
    }
    expect_time_out(97, fd, waited);
}

TEST_F(ServiceLockTimeout, PeriodicSignalStillTakesALockReleasedMeanwhile) {
    LockHolder holder(path, 2500ms);
    ASSERT_TRUE(holder.held());
    int fd = -1;
    double waited = 0;
    {
        PeriodicSignal signal;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(cert_util_lock(&fd, path.c_str()), 0);
        waited = seconds_since(start);
    }
    // Three failed attempts, each followed by a whole second; the fourth succeeds.
    EXPECT_GE(waited, 2.9);
    EXPECT_LT(waited, 4.0);
    if (fd >= 0) cert_util_unlock(fd);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
