/*
 * Forks several processes that store records side by side, then checks in the parent that no
 * record was lost. A child reports only through its exit status, so the parent collects every
 * child before it opens the store and sees the final file.
 */
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "properties_support.h"

namespace {

using props::SampleRecord;

class ConcurrentStore : public props::WritingTest {};

// Each writer loads, scans and replaces the store under the service lock; a
// writer that loaded before another's replacement would drop that record.
TEST_F(ConcurrentStore, WritersInSeveralProcessesLoseNoRecord) {
    constexpr int kWriters = 3;
    constexpr int kRecordsEach = 4;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int r = 0; r < kRecordsEach; ++r) {
                std::string tag = std::to_string(w) + "." + std::to_string(r);
                failures += props::set_properties(("id" + tag).c_str(), SampleRecord(tag).values()) != 0;
            }
            // The failure count becomes the exit status. _exit leaves at once, so the child never
            // returns into the test runner or runs the parent's fixture teardown.
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: status " << status;
    }

    props::StoreView store;
    ASSERT_TRUE(store.loaded());
    std::vector<std::string> groups = store.groups();
    EXPECT_EQ(groups.size(), std::size_t(kWriters * kRecordsEach));
    for (int w = 0; w < kWriters; ++w)
        for (int r = 0; r < kRecordsEach; ++r) {
            // Tags such as "2.3" hold only digits and a dot, which the name encoding leaves alone,
            // so the id "id2.3" is also its group name.
            std::string tag = std::to_string(w) + "." + std::to_string(r);
            EXPECT_EQ(store.value("id" + tag, "serial_no"), "serial_no-" + tag);
        }
    props::expect_store_file_sound();
}

}  // namespace
