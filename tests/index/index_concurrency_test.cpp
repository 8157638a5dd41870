// Several processes changing the index at once.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "index_fixture.h"
#include "lock_holder.h"

namespace {

using namespace std::chrono_literals;

using test::LoadedKeyFile;
using test::Strings;

// Forks one child per body, lets them all start at once and returns their
// exit statuses.
std::vector<int> run_together(const std::vector<std::function<int()>> &bodies) {
    // Nothing is ever written to this pipe. Closing its last write end is the starting signal,
    // which reaches all waiting children at once. If there is no pipe, the empty result fails the
    // callers' comparison.
    int gate[2];
    if (::pipe(gate) != 0) return {};
    // Output still buffered would be copied into each child and could appear more than once.
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (const auto &body : bodies) {
        pid_t pid = ::fork();
        // The child has to give up its own copy of the write end first. The read sees the end of
        // the pipe only when no process holds that end open, so a child that kept it would wait
        // for itself.
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            // Blocks until the parent closes its end.
            if (::read(gate[0], &byte, 1) != 0) _exit(99);
            // Leaving through _exit keeps the child from returning into the test run or running
            // the exit handlers it shares with the parent.
            _exit(body());
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> statuses;
    // Waiting in the order of the forks keeps statuses[i] paired with bodies[i]. A child ended by
    // a signal counts as 128, so it cannot pass for a success.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    }
    return statuses;
}

Strings ids_of(const std::string &prefix, int count) {
    Strings out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// The count becomes the child's exit status, which holds only eight bits. With 20 ids per child it
// fits; a multiple of 256 failures would look like success.
int add_all(const Strings &ids) {
    int failures = 0;
    for (const auto &id : ids) failures += cert_util_add_cert_to_cnf(id.c_str(), (id + ".pem").c_str()) != 0;
    return failures;
}

int remove_all(const Strings &ids) {
    int failures = 0;
    for (const auto &id : ids) failures += cert_util_remove_cert_from_cnf(id.c_str()) != 0;
    return failures;
}

class IndexConcurrency : public test::IndexChangeTest {};

TEST_F(IndexConcurrency, ParallelAddersLoseNoEntry) {
    std::vector<Strings> per_child;
    std::vector<std::function<int()>> bodies;
    for (int child = 0; child < 8; ++child) per_child.push_back(ids_of("c" + std::to_string(child) + "-", 20));
    // The bodies refer to the elements of per_child, so that vector must be complete first.
    // Growing it afterwards could move the elements and leave the references dangling.
    for (const auto &ids : per_child) bodies.push_back([&ids] { return add_all(ids); });

    EXPECT_EQ(run_together(bodies), std::vector<int>(bodies.size(), 0));

    Strings keys = LoadedKeyFile(index_path).keys(group);
    EXPECT_EQ(keys.size(), 160u);
    // Each child's ids are all there, in the order it added them.
    for (const auto &ids : per_child) {
        Strings seen;
        for (const auto &key : keys)
            if (std::find(ids.begin(), ids.end(), key) != ids.end()) seen.push_back(key);
        // Eight children with 20 ids each give the 160 keys. Entries of different children may
        // interleave in any way, so only the order within one child is compared.
        EXPECT_EQ(seen, ids);
    }
    expect_store_file(index_path);
}

TEST_F(IndexConcurrency, RemovalsBesideAddsLoseNothing) {
    Strings old_ids = ids_of("old-", 40);
    for (const auto &id : old_ids) ASSERT_EQ(cert_util_add_cert_to_cnf(id.c_str(), "old.pem"), 0);
    Strings records = old_ids;
    records.push_back("unrelated");
    write_records(records);

    std::vector<Strings> added, removed;
    std::vector<std::function<int()>> bodies;
    for (int child = 0; child < 4; ++child) {
        added.push_back(ids_of("new" + std::to_string(child) + "-", 20));
        // Each remover gets its own ten ids, child 2 for example old-20 to old-29. No two compete
        // for an entry, so every removal has to succeed.
        removed.emplace_back(old_ids.begin() + child * 10, old_ids.begin() + child * 10 + 10);
    }
    for (int child = 0; child < 4; ++child) {
        bodies.push_back([&added, child] { return add_all(added[child]); });
        bodies.push_back([&removed, child] { return remove_all(removed[child]); });
    }

    EXPECT_EQ(run_together(bodies), std::vector<int>(bodies.size(), 0));

    Strings keys = LoadedKeyFile(index_path).keys(group);
    // The order depends on how the processes took turns, so both sides are sorted and only the
    // contents are compared.
    std::sort(keys.begin(), keys.end());
    Strings expected;
    for (const auto &ids : added) expected.insert(expected.end(), ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(LoadedKeyFile(properties_path).groups(), Strings{"unrelated"});
    expect_store_file(index_path);
    expect_store_file(properties_path);
}

// A removal holds the index's lock while it waits for the store's, which
// another process keeps for two seconds; another thread starts a program
// meanwhile, which must not inherit the index's locked descriptor.
TEST_F(IndexConcurrency, ProgramStartedDuringAChangeInheritsNoLockedDescriptor) {
    ASSERT_EQ(cert_util_add_cert_to_cnf("x", "x.pem"), 0);
    write_records({"x"});
    test::LockHolder holder(properties_path, 2s);
    ASSERT_TRUE(holder.held());

    // Both variables are written by the starter thread and read here only after join, so they need
    // no lock of their own.
    bool index_locked = false;
    int probe = -1;
    std::thread starter([&] {
        // Once the index is locked, the removal is waiting for the store.
        auto start = std::chrono::steady_clock::now();
        // Giving up after 1.5 seconds leaves time to start the program while the store is still
        // locked for its two seconds. Later the removal could be over, and the probe would prove
        // nothing.
        while (!(index_locked = test::locked_elsewhere(index_path)) && test::seconds_since(start) < 1.5)
            std::this_thread::sleep_for(10ms);
        if (index_locked) probe = test::started_program_holds_lock(index_path);
    });
    EXPECT_EQ(cert_util_remove_cert_from_cnf("x"), 0);
    starter.join();
    ASSERT_TRUE(index_locked) << "the removal was not seen holding the index's lock";
    // The initial -1 would mean that no program was started; 0 means that one ran and did not hold
    // the lock.
    EXPECT_EQ(probe, 0);
    EXPECT_EQ(holder.wait(), 0);
}

}  // namespace
