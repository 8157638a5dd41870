// main() of every test binary: a binary started outside the sandbox enters a
// new one through scripts/sandbox, or stops; it never runs on the real /etc.
#include <cstring>

#include <glib.h>
#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

bool only_lists_tests(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (!only_lists_tests(argc, argv) && !test::in_sandbox()) return test::enter_sandbox(argc, argv);
    // G_DEBUG=fatal-warnings in the environment would turn every expected
    // warning into a crash.
    g_log_set_always_fatal(G_LOG_LEVEL_ERROR);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
