// The library's operations against their floors, with Google Benchmark.
//
// Every iteration makes one call of the operation and one of its floor on the
// same freshly laid files, in turns (call first, then floor first), so that
// whatever the machine does meanwhile falls on both. The reported time is the
// call's; the counters carry the floor's time, the ratio of the two, the
// share of sync() in the call, and the peak heap of one call and of one floor
// beside the size of the store files.
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "hooks.h"
#include "operations.h"
#include "sandbox.h"

namespace {

using bench::Leftovers;
using bench::Operation;
using bench::Step;
using bench::Store;

constexpr long kSizes[] = {10, 100, 1000, 5000};

struct Timing {
    double seconds = 0;
    double sync_seconds = 0;
};

bool timed_step(Step step, const Operation &op, const Store &store, Timing &total) {
    if (op.changes_store) store.lay();
    Leftovers left;
    long long sync_before = bench::sync_nanoseconds();
    auto start = std::chrono::steady_clock::now();
    bool ok = step(store, left);
    auto stop = std::chrono::steady_clock::now();
    total.seconds += std::chrono::duration<double>(stop - start).count();
    total.sync_seconds += static_cast<double>(bench::sync_nanoseconds() - sync_before) * 1e-9;
    return ok;
}

std::size_t peak_of(Step step, const Operation &op, const Store &store) {
    if (op.changes_store) store.lay();
    Leftovers left;
    bench::HeapPeak peak;
    step(store, left);
    return peak.bytes();
}

struct Peaks {
    std::size_t call = 0;
    std::size_t floor = 0;
};

// Measured once per operation and size, after a call that has done the
// process's first-use work (account lookups, GLib's tables).
const Peaks &peaks(const Operation &op, const Store &store) {
    static std::map<std::pair<std::string, std::size_t>, Peaks> known;
    auto key = std::make_pair(std::string(op.name), store.size());
    auto found = known.find(key);
    if (found != known.end()) return found->second;
    Timing ignored;
    timed_step(op.call, op, store, ignored);
    timed_step(op.floor, op, store, ignored);
    Peaks p{peak_of(op.call, op, store), peak_of(op.floor, op, store)};
    return known.emplace(key, p).first->second;
}

void run(benchmark::State &state, const Operation *op) {
    const std::size_t size = op->files == bench::Files::none ? 0 : static_cast<std::size_t>(state.range(0));
    Store store(size);
    const Peaks &peak = peaks(*op, store);
    if (op->changes_store) store.lay();
    const std::size_t file_bytes = bench::store_bytes(op->files);

    Timing call, floor;
    bool floor_first = false;
    for (auto _ : state) {
        double before = call.seconds;
        bool ok = floor_first ? timed_step(op->floor, *op, store, floor) && timed_step(op->call, *op, store, call)
                              : timed_step(op->call, *op, store, call) && timed_step(op->floor, *op, store, floor);
        if (!ok) {
            state.SkipWithError("a call or its floor did not give the expected result");
            break;
        }
        state.SetIterationTime(call.seconds - before);
        floor_first = !floor_first;
    }

    using benchmark::Counter;
    state.counters["floor_us"] = Counter(floor.seconds * 1e6, Counter::kAvgIterations);
    state.counters["ratio"] = floor.seconds > 0 ? call.seconds / floor.seconds : 0;
    if (op->syncs) {
        state.counters["sync_share"] = call.seconds > 0 ? call.sync_seconds / call.seconds : 0;
        state.counters["floor_sync_share"] = floor.seconds > 0 ? floor.sync_seconds / floor.seconds : 0;
    }
    state.counters["peak_bytes"] = static_cast<double>(peak.call);
    state.counters["floor_peak_bytes"] = static_cast<double>(peak.floor);
    state.counters["store_bytes"] = static_cast<double>(file_bytes);
}

void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

}  // namespace

int main(int argc, char **argv) {
    // Every GLib object a malloc of its own, as GLib 2.76 and later make
    // them anyway, so that the heap counts see each of them.
    setenv("G_SLICE", "always-malloc", 1);
    if (!test::in_sandbox()) return test::enter_sandbox(argc, argv);

    // The refused store logs a warning on every call; it is part of the call
    // but not of the output.
    g_log_set_default_handler(quiet, nullptr);
    g_log_set_always_fatal(G_LOG_LEVEL_ERROR);

    std::string order;
    for (const Operation &op : bench::operations()) {
        order += (order.empty() ? "" : ",") + std::string(op.name);
        auto *b = benchmark::RegisterBenchmark(op.name, run, &op);
        b->UseManualTime()->Unit(benchmark::kMicrosecond);
        if (op.files != bench::Files::none)
            for (long size : kSizes) b->Arg(size);
    }
    // Repetitions run in random order; the report lists them in this one.
    benchmark::AddCustomContext("operations", order);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
