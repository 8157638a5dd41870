// Several processes change the store at once: none of them may lose another's change.
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "store_calls.h"
#include "store_fixture.h"

namespace {

using test::store_record;

// A set, so the order in which the processes' changes landed does not matter to the comparison.
std::set<std::string> property_ids() {
    std::vector<std::string> ids = test::stored_ids(nullptr);
    return {ids.begin(), ids.end()};
}

std::set<std::string> index_ids() {
    GPtrArray *ids = nullptr, *files = nullptr;
    EXPECT_EQ(cert_util_get_ids_and_file_names(&ids, &files), 0);
    std::set<std::string> out;
    for (guint i = 0; i < ids->len; ++i) out.insert(static_cast<const char *>(g_ptr_array_index(ids, i)));
    cert_util_ptr_array_destroy(ids);
    cert_util_ptr_array_destroy(files);
    return out;
}

// For example, name("old", 1, 3) gives "old-1-3", so no two processes work on the same id.
std::string name(const char *kind, int process, int n) {
    return std::string(kind) + "-" + std::to_string(process) + "-" + std::to_string(n);
}

class ConcurrentChanges : public test::StoreTest {};

TEST_F(ConcurrentChanges, StoringBesideRemovalsLosesNoRecord) {
    constexpr int kWriters = 4, kRemovers = 2, kEach = 5;
    std::set<std::string> kept, removed;
    // Certificates that the removers take out again, each in the index and the store.
    for (int p = 0; p < kRemovers; ++p)
        for (int n = 0; n < kEach; ++n) {
            std::string id = name("old", p, n);
            // Done before the first fork, so each removal finds its entry whatever the timing.
            ASSERT_EQ(cert_util_add_cert_to_cnf(id.c_str(), (id + ".pem").c_str()), 0);
            ASSERT_EQ(store_record(id, "serial-" + id), 0);
            removed.insert(id);
        }
    for (int p = 0; p < kWriters; ++p)
        for (int n = 0; n < kEach; ++n) kept.insert(name("new", p, n));

    std::vector<pid_t> children;
    for (int p = 0; p < kWriters + kRemovers; ++p) {
        // Output still buffered here would be copied into the child and could appear twice.
        std::fflush(nullptr);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int n = 0; n < kEach; ++n) {
                if (p < kWriters) {
                    std::string id = name("new", p, n);
                    failures += store_record(id, "serial-" + id);
                } else {
                    // Processes 4 and 5 take the ids "old-0-*" and "old-1-*".
                    failures += cert_util_remove_cert_from_cnf(name("old", p - kWriters, n).c_str());
                }
            }
            // Ends the child without running the parent's test runner or fixture teardown; the
            // exit status carries the summed results.
            _exit(failures);
        }
        children.push_back(pid);
    }
    // Waiting starts only after the last fork, so that the children can overlap.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's change failed";
    }

    // A lost store shows as a missing "new" id, a lost removal as an "old" id left over.
    EXPECT_EQ(property_ids(), kept);
    EXPECT_TRUE(index_ids().empty());
}

}  // namespace
