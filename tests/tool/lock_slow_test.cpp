// The bound of the tool's wait for its own lock, and what it says there.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "lock_holder.h"
#include "lock_support.h"
#include "tool_support.h"

namespace tooltest {
namespace {

class LockSlowTest : public ToolTest {
protected:
    TempDir dir;
};

// "wsd" holds the writers' lock for 20 s and the store lock past the bound:
// a writer's wait for both and a reader's wait behind it end at the one
// bound, with a message that names the lock, not a supposed holder.
TEST_F(LockSlowTest, BusyStoreGivesUpAtTheBoundAndSaysWhatToTry) {
    REQUIRE_REAL_ROOT();
    std::string file = make_certificate(dir, "late", "ec", "/CN=late", {"-pkeyopt", "ec_paramgen_curve:P-256"});
    ASSERT_EQ(cert_util({"check"}).status, 0);
    std::string before = store_snapshot();
    OtherUser wsd({"--reuid=3901", "--regid=3901", "--groups=3902"},
                  "flock -x " + kWriterLock +
                      " sh -c 'echo held; exec sleep 20' &"
                      " flock -x " +
                      kStoreLock + " sh -c 'echo held; exec sleep 80' & wait",
                  2);
    const std::vector<std::string> commands[] = {{"install", "late", file}, {"check"}};
    Outcome outcomes[2];
    double waited[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            auto start = std::chrono::steady_clock::now();
            outcomes[i] = cert_util(commands[i]);
            waited[i] = test::seconds_since(start);
        });
    for (std::thread &thread : threads) thread.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(commands[i][0]);
        const Outcome &outcome = outcomes[i];
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_GT(waited[i], 30.0);
        EXPECT_LT(waited[i], 40.0);
        EXPECT_NE(outcome.err.find("'/etc/certs/mgmt/store"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("try again"), std::string::npos) << outcome.err;
        // Whoever holds it, the message does not guess.
        EXPECT_EQ(outcome.err.find("cert-util", 1), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(store_snapshot(), before);
}

}  // namespace
}  // namespace tooltest
