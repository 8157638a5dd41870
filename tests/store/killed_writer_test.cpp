// A writer killed with SIGKILL at a random moment, hundreds of times: after
// each kill both key files load and hold the state from before or after the
// call that was cut short, never a mixture, and the next call works. Once
// with single calls, once with the batch calls, whose every item is in the
// file or none is.
//
// The writer goes through a fixed sequence of calls and tells the test over
// a pipe which call it starts and which it finished, so that the test knows
// the call in flight and the two states it may have left.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "key_file_view.h"
#include "store_calls.h"
#include "store_fixture.h"
#include "under_valgrind.h"

namespace {

// How often the writer is killed. Under valgrind every kill costs ten times
// as much, and a memory error of these paths shows in the first hundred
// kills as well as in a thousand.
int kill_count() { return test::under_valgrind() ? 100 : 1000; }
// The batches' sequence has fewer calls a cycle: fewer kills reach as far.
int batch_kill_count() { return test::under_valgrind() ? 30 : 300; }
constexpr int kSlots = 4;

enum class Call { store, add, remove };

// One call of the sequence: a single call for one slot, or a batch call for
// every slot at once.
struct Step {
    Call call;
    std::vector<std::string> ids;
    std::vector<std::string> values;  // the stored records' serial numbers (store), the file names (add)
};

std::string slot_id(int slot) { return "writer-" + std::to_string(slot); }

// A cycle stores and indexes every slot's certificate, then removes them all.
Step single_step_at(std::int64_t s) {
    constexpr int kCycle = 3 * kSlots;
    const auto cycle = s / kCycle;
    const auto r = static_cast<int>(s % kCycle);
    if (r >= 2 * kSlots) return {Call::remove, {slot_id(r - 2 * kSlots)}, {}};
    std::string id = slot_id(r / 2);
    std::string tag = std::to_string(cycle) + "-" + id;
    if (r % 2 == 0) return {Call::store, {id}, {"serial-" + tag}};
    return {Call::add, {id}, {tag + ".pem"}};
}

// A cycle stores every slot's certificate in one batch, indexes them in
// another, then removes them one by one.
Step batch_step_at(std::int64_t s) {
    constexpr int kCycle = 2 + kSlots;
    const auto cycle = s / kCycle;
    const auto r = static_cast<int>(s % kCycle);
    if (r >= 2) return {Call::remove, {slot_id(r - 2)}, {}};
    Step step{r == 0 ? Call::store : Call::add, {}, {}};
    for (int slot = 0; slot < kSlots; ++slot) {
        std::string tag = std::to_string(cycle) + "-" + slot_id(slot);
        step.ids.push_back(slot_id(slot));
        step.values.push_back(r == 0 ? "serial-" + tag : tag + ".pem");
    }
    return step;
}

using Sequence = Step (*)(std::int64_t);

int store_batch(const Step &step) {
    std::vector<const char *> ids;
    std::vector<cert_util::RecordValues> records;
    for (std::size_t i = 0; i < step.ids.size(); ++i) {
        ids.push_back(step.ids[i].c_str());
        records.push_back(test::record_values(step.values[i]));
    }
    std::vector<std::uint32_t> results;
    return cert_util::set_properties_many(ids, records, results);
}

int add_batch(const Step &step) {
    std::vector<const char *> ids, names;
    for (std::size_t i = 0; i < step.ids.size(); ++i) {
        ids.push_back(step.ids[i].c_str());
        names.push_back(step.values[i].c_str());
    }
    std::vector<std::uint32_t> results;
    return cert_util::add_certs_to_cnf(ids, names, results);
}

int run(const Step &step) {
    const bool batch = step.ids.size() > 1;
    switch (step.call) {
    case Call::store:
        return batch ? store_batch(step) : test::store_record(step.ids[0], step.values[0]);
    case Call::add:
        return batch ? add_batch(step) : cert_util_add_cert_to_cnf(step.ids[0].c_str(), step.values[0].c_str());
    case Call::remove:
        return cert_util_remove_cert_from_cnf(step.ids[0].c_str());
    }
    return 1;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Sets the value of a key, in its place or at the end as the key-file format does.
void set_entry(Entries &entries, const std::string &key, const std::string &value) {
    auto at = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.first == key; });
    if (at != entries.end())
        at->second = value;
    else
        entries.emplace_back(key, value);
}

void erase_entry(Entries &entries, const std::string &key) {
    std::erase_if(entries, [&](const auto &e) { return e.first == key; });
}

// What the two files hold: the index's entries and, for each record in file
// order, its id and serial number. The ids need no encoding.
struct State {
    Entries index;
    Entries records;
    bool operator==(const State &) const = default;
};

State after(State state, const Step &step) {
    for (std::size_t i = 0; i < step.ids.size(); ++i) {
        switch (step.call) {
        case Call::store:
            set_entry(state.records, step.ids[i], step.values[i]);
            break;
        case Call::add:
            set_entry(state.index, step.ids[i], step.values[i]);
            break;
        case Call::remove:
            erase_entry(state.index, step.ids[i]);
            erase_entry(state.records, step.ids[i]);
            break;
        }
    }
    return state;
}

// A removal rewrites the index before the properties store: a kill between
// the two leaves the entry gone and the record still there.
State halfway(State state, const Step &step) {
    erase_entry(state.index, step.ids[0]);
    return state;
}

std::string describe(const State &state) {
    std::string out = "index {";
    for (const auto &[id, file] : state.index) out += " " + id + "=" + file;
    out += " } records {";
    for (const auto &[id, serial] : state.records) out += " " + id + ":" + serial;
    return out + " }";
}

// The store's two files as they are, or a message when one of them does not
// load or holds a record that is not whole.
struct Reading {
    State state;
    std::string fault;
};

Reading read_store(const Entries &reference_record) {
    Reading out;
    test::KeyFileView index(cert_util_get_cert_conf_full(), G_KEY_FILE_NONE);
    test::KeyFileView store(cert_util_get_properties_conf_full(), G_KEY_FILE_NONE);
    if (!index.loaded()) return {{}, "the index does not load: " + index.error()};
    if (!store.loaded()) return {{}, "the properties store does not load: " + store.error()};
    out.state.index = index.entries(cert_util_get_cert_grp());
    for (const auto &id : store.groups()) {
        Entries record = store.entries(id);
        std::string serial = store.value(id, "serial_no").value_or("<missing>");
        // Whole when it is the reference record with this serial number.
        Entries expected = reference_record;
        for (auto &[key, value] : expected)
            if (key == "serial_no") value = serial;
        if (record != expected) return {{}, "record " + id + " is not whole"};
        out.state.records.emplace_back(id, serial);
    }
    return out;
}

// The store's leftover temporary files ("<name>.XXXXXX", which a kill
// during a replacement leaves behind), removed; how many there were.
int remove_leftovers() {
    int count = 0;
    for (const char *path : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
        const std::filesystem::path file(path);
        for (const auto &entry : std::filesystem::directory_iterator(file.parent_path())) {
            const std::string name = entry.path().filename();
            const std::string prefix = file.filename().string() + ".";
            if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
                std::filesystem::remove(entry.path());
                ++count;
            }
        }
    }
    return count;
}

// What the writer tells the test: step `step` starts (phase 0), returned 0
// (phase 1) or failed (phase 2). One write each, too short to be torn, and
// without padding bytes.
struct Event {
    std::int64_t step;
    std::int64_t phase;
};

[[noreturn]] void writer(int out, Sequence step_at, std::int64_t first) {
    for (std::int64_t s = first;; ++s) {
        Event event{s, 0};
        if (::write(out, &event, sizeof event) != sizeof event) _exit(3);
        event.phase = run(step_at(s)) == 0 ? 1 : 2;
        if (::write(out, &event, sizeof event) != sizeof event) _exit(3);
        if (event.phase == 2) _exit(1);
    }
}

struct Killed {
    bool started = false;  // the writer started a call
    Event last{};          // the last event it sent
};

// Forks a writer from step `first`, kills it `delay` after it started its
// first call, and reads what it told.
Killed kill_writer(Sequence step_at, std::int64_t first, std::chrono::microseconds delay) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) ADD_FAILURE() << "pipe";
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        writer(pipe_fds[1], step_at, first);
    }
    ::close(pipe_fds[1]);
    Killed killed;
    Event event{};
    if (::read(pipe_fds[0], &event, sizeof event) == sizeof event) {
        killed = {true, event};
        std::this_thread::sleep_for(delay);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself";
    while (::read(pipe_fds[0], &event, sizeof event) == sizeof event) killed.last = event;
    ::close(pipe_fds[0]);
    return killed;
}

class KilledWriter : public test::StoreTest {
protected:
    void SetUp() override {
        test::StoreTest::SetUp();
        // Every record of the sequence is this one with a serial number of its own.
        EXPECT_EQ(test::store_record("reference", "serial"), 0);
        reference_ = test::KeyFileView(cert_util_get_properties_conf_full(), G_KEY_FILE_NONE).entries("reference");
        test::reset_store();
    }

    // Kills a writer that goes through `step_at`'s sequence `kills` times,
    // each time checking what it left and taking the next step itself.
    void kill_repeatedly(Sequence step_at, int kills);

    Entries reference_;
};

void KilledWriter::kill_repeatedly(Sequence step_at, int kills) {
    std::mt19937 random(20240607);
    State state;  // as of the start of step `next`
    std::int64_t next = 0;
    double call_us = 2000;  // how long a call takes, measured as the test goes
    int in_flight = 0, applied = 0, half_done = 0, leftovers = 0;

    for (int kill = 0; kill < kills; ++kill) {
        // Mostly within the first three calls, at any point of them.
        std::uniform_int_distribution<int> spread(0, static_cast<int>(3 * call_us));
        Killed killed = kill_writer(step_at, next, std::chrono::microseconds(spread(random)));
        ASSERT_TRUE(killed.started) << "the writer never started";
        ASSERT_NE(killed.last.phase, 2) << "step " << killed.last.step << " failed in the writer";

        // Every call that the writer finished is in the state.
        const std::int64_t cut = killed.last.phase == 0 ? killed.last.step : killed.last.step + 1;
        for (; next < cut; ++next) state = after(state, step_at(next));

        Reading found = read_store(reference_);
        ASSERT_EQ(found.fault, "") << "after kill " << kill << " in step " << cut;
        const Step step = step_at(cut);
        State done = after(state, step);
        if (killed.last.phase == 0) {
            ++in_flight;
            const bool half = step.call == Call::remove && found.state == halfway(state, step);
            ASSERT_TRUE(found.state == state || found.state == done || half)
                << "after kill " << kill << " in step " << cut << ": " << describe(found.state)
                << "\nbefore: " << describe(state) << "\nafter:  " << describe(done);
            if (found.state != state) {
                // The cut call is done, or as far done as it will ever be.
                half_done += found.state != done;
                applied += found.state == done;
                state = found.state;
                ++next;
            }
        } else {
            ASSERT_EQ(found.state, state) << "after kill " << kill << " between steps: " << describe(found.state);
        }
        leftovers += remove_leftovers();

        // The next call of the sequence works, and does what it should.
        cert_util_clear_error();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run(step_at(next)), 0)
            << "step " << next << " after kill " << kill << ": " << cert_util_error_msg();
        const double took =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        call_us = 0.9 * call_us + 0.1 * took;
        state = after(state, step_at(next));
        ++next;
        found = read_store(reference_);
        ASSERT_EQ(found.fault, "");
        ASSERT_EQ(found.state, state) << "after step " << next - 1 << ": " << describe(found.state);
    }

    std::printf("%d kills, %d within a call (%d applied, %d removals half done), %d temporary files left\n", kills,
                in_flight, applied, half_done, leftovers);
    // Kills between calls test little: most of them must land within one.
    EXPECT_GE(in_flight, kills / 2);
}

TEST_F(KilledWriter, FilesHoldTheStateBeforeOrAfterTheCutCall) { kill_repeatedly(single_step_at, kill_count()); }

TEST_F(KilledWriter, FilesHoldTheStateBeforeOrAfterTheCutBatch) {
    kill_repeatedly(batch_step_at, batch_kill_count());
}

}  // namespace
