// The tests' view of the sandbox that scripts/sandbox makes: a private mount
// namespace with a throwaway /etc that holds the test accounts and the store.
#pragma once

#include <functional>
#include <sys/types.h>

namespace test {

inline constexpr uid_t kWsdUid = 3901;
inline constexpr gid_t kCertGid = 3902;
// An id with no account and no rights: the caller that may not give files away.
inline constexpr uid_t kNobodyUid = 3903;
inline constexpr gid_t kNobodyGid = 3903;

// True when this process runs inside a sandbox of scripts/sandbox.
bool in_sandbox();

// Starts this program again, with the same arguments, inside a new sandbox;
// returns 2 only when that cannot be done.
int enter_sandbox(int argc, char **argv);

// True when the process is root on the machine itself, not only in a user
// namespace: only then can files be given to the test accounts.
bool real_root();

// Lays the store and the account files anew, as an installed device has them.
void reset_store();

// Runs `body` in a forked child that has dropped to kNobodyUid/kNobodyGid and
// returns the child's exit status (the body's result, or 128 + a signal).
int run_unprivileged(const std::function<int()> &body);

// Drops this process, a forked child, to kNobodyUid/kNobodyGid with "cert"
// as a supplementary group: one who may change the store's folders as group
// "cert" does, and nothing more. False when the drop failed.
bool become_cert_member();

// Runs `body` in a forked child and returns its exit status.
int run_in_child(const std::function<int()> &body);

}  // namespace test

// Skips the test with a message unless the process is real root.
#define REQUIRE_REAL_ROOT()                                                           \
    do {                                                                              \
        if (!::test::real_root()) GTEST_SKIP() << "needs real root to change owners"; \
    } while (0)
