// Changes that meet a lock another process keeps past the lock's time-out
// of 32 attempts, one second apart.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "index_fixture.h"
#include "lock_holder.h"

namespace {

using namespace std::chrono_literals;
using test::LockHolder;
using test::read_file;
using test::seconds_since;

class IndexBusyLock : public test::IndexChangeTest {
protected:
    void SetUp() override {
        IndexChangeTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(cert_util_add_cert_to_cnf("x", "x.pem"), 0);
        write_records({"x"});
        index_before = read_file(index_path);
        properties_before = read_file(properties_path);
        log.clear();
    }

    // One time-out, then the report that the busy file was not locked;
    // neither file touched.
    void expect_nothing_changed(double waited, const std::string &busy) {
        EXPECT_GE(waited, 31.9);
        EXPECT_LT(waited, 36.0) << "waited for more than one lock";
        const std::string report = "Failed to lock file '" + busy + "'";
        EXPECT_EQ(log.warnings(),
                  (std::vector<std::string>{"Failed to acquire certificate service lock: time out\n", report}));
        EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
        EXPECT_EQ(cert_util_error_msg(), report);
        EXPECT_EQ(read_file(index_path), index_before);
        EXPECT_EQ(read_file(properties_path), properties_before);
    }

    std::string index_before, properties_before;
};

TEST_F(IndexBusyLock, AddGivesUpOnABusyIndex) {
    LockHolder holder(index_path, 35s);
    ASSERT_TRUE(holder.held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cert_util_add_cert_to_cnf("y", "y.pem"), 1);
    expect_nothing_changed(seconds_since(start), index_path);
}

TEST_F(IndexBusyLock, RemovalGivesUpOnABusyIndex) {
    LockHolder holder(index_path, 35s);
    ASSERT_TRUE(holder.held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cert_util_remove_cert_from_cnf("x"), 1);
    expect_nothing_changed(seconds_since(start), index_path);
}

// The store's writer holds its lock: the index keeps the entry too.
TEST_F(IndexBusyLock, RemovalGivesUpOnABusyStore) {
    LockHolder holder(properties_path, 35s);
    ASSERT_TRUE(holder.held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cert_util_remove_cert_from_cnf("x"), 1);
    expect_nothing_changed(seconds_since(start), properties_path);
}

}  // namespace
