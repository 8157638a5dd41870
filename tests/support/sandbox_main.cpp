// main() of every test binary: a binary started outside the sandbox enters a
// new one through scripts/sandbox, or stops; it never runs on the real /etc.
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

bool only_lists_tests(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

int enter_sandbox(int argc, char **argv) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("readlink /proc/self/exe");
        return 2;
    }
    self[n] = '\0';
    std::vector<char *> args = {const_cast<char *>("sh"), const_cast<char *>(CERT_UTIL_SANDBOX_SCRIPT), self};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv("/bin/sh", args.data());
    std::perror("cannot start scripts/sandbox");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (!only_lists_tests(argc, argv) && !test::in_sandbox()) return enter_sandbox(argc, argv);
    // G_DEBUG=fatal-warnings in the environment would turn every expected
    // warning into a crash.
    g_log_set_always_fatal(G_LOG_LEVEL_ERROR);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
