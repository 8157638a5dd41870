// One call of every library operation and one of its floor at 100 records,
// each between callgrind's client requests: run under
// `valgrind --tool=callgrind`, every call leaves a dump of its own, named
// "<operation> call" or "<operation> floor", with its instruction count.
// scripts/run-bench-guard compares the pairs.
#include <cstdio>
#include <cstdlib>

#include <glib.h>
#include <valgrind/callgrind.h>

#include "operations.h"
#include "sandbox.h"

namespace {

using bench::Leftovers;
using bench::Operation;
using bench::Step;
using bench::Store;

constexpr std::size_t kGuardSize = 100;

bool counted(Step step, const Operation &op, const Store &store, const char *what) {
    if (op.changes_store) store.lay();
    Leftovers left;
    char name[128];
    std::snprintf(name, sizeof name, "%s %s", op.name, what);
    CALLGRIND_ZERO_STATS;
    bool ok = step(store, left);
    CALLGRIND_DUMP_STATS_AT(name);
    return ok;
}

bool warm(Step step, const Operation &op, const Store &store) {
    if (op.changes_store) store.lay();
    Leftovers left;
    return step(store, left);
}

void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

}  // namespace

int main(int argc, char **argv) {
    setenv("G_SLICE", "always-malloc", 1);
    if (!test::in_sandbox()) return test::enter_sandbox(argc, argv);
    g_log_set_default_handler(quiet, nullptr);

    int failed = 0;
    for (const Operation &op : bench::operations()) {
        Store store(op.files == bench::Files::none ? 0 : kGuardSize);
        // The first call of each pays for lazy binding and first-use tables.
        bool ok = warm(op.call, op, store) && warm(op.floor, op, store) && counted(op.call, op, store, "call") &&
                  counted(op.floor, op, store, "floor");
        if (!ok) {
            std::fprintf(stderr, "guard: %s did not give the expected result\n", op.name);
            failed = 1;
        }
    }
    return failed;
}
