// Several cert-util processes changing the store at once. An install is
// several library calls after a check that the id is free; without the
// tool's own store lock two of them pass the check together and overwrite
// each other's entry and record, and a repair running meanwhile takes the
// file of an install that has not yet written its entry.
#include <chrono>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "lock_holder.h"
#include "lock_support.h"
#include "store_calls.h"
#include "tool_support.h"

namespace tooltest {
namespace {

using Command = std::vector<std::string>;

// Starts every command at once and gives back their outcomes in order.
std::vector<Outcome> cert_util_together(const std::vector<Command> &commands) {
    std::vector<Outcome> outcomes(commands.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < commands.size(); ++i)
        threads.emplace_back([&outcomes, &commands, i] { outcomes[i] = cert_util(commands[i]); });
    for (std::thread &thread : threads) thread.join();
    return outcomes;
}

// The index as id -> file name.
std::map<std::string, std::string> index_entries() {
    GPtrArray *ids = nullptr, *files = nullptr;
    std::map<std::string, std::string> entries;
    if (cert_util_get_ids_and_file_names(&ids, &files) == 0)
        for (guint i = 0; i < ids->len && i < files->len; ++i)
            entries[static_cast<const char *>(g_ptr_array_index(ids, i))] = static_cast<const char *>(
                g_ptr_array_index(files, i));
    else
        ADD_FAILURE() << "cannot read the index: " << cert_util_error_msg();
    cert_util_ptr_array_destroy(ids);
    cert_util_ptr_array_destroy(files);
    return entries;
}

std::set<std::string> record_ids() {
    std::vector<std::string> ids = test::stored_ids(nullptr);
    return {ids.begin(), ids.end()};
}

// The store holds exactly these "ca" certificates: an entry, a record and
// the file that the entry names for each, and nothing else.
void expect_store_of(const std::set<std::string> &ids) {
    std::map<std::string, std::string> entries = index_entries();
    std::set<std::string> indexed, files;
    for (const auto &[id, file] : entries) {
        indexed.insert(id);
        files.insert(std::string(cert_util_get_ca_path()) + file);
    }
    EXPECT_EQ(indexed, ids);
    EXPECT_EQ(record_ids(), ids);
    std::vector<std::string> on_disc = certificate_files();
    EXPECT_EQ(std::set<std::string>(on_disc.begin(), on_disc.end()), files);
}

std::string statuses(const std::vector<Outcome> &outcomes) {
    std::string text;
    for (const Outcome &outcome : outcomes)
        text += "status " + std::to_string(outcome.status) + ": " + outcome.out + outcome.err + "\n";
    return text;
}

constexpr int kRacers = 8;

class ConcurrencyTest : public ToolTest {
protected:
    std::string certificate(const std::string &name) {
        return make_certificate(dir, name, "ec", "/CN=" + name, {"-pkeyopt", "ec_paramgen_curve:P-256"});
    }

    // Installs the certificates all at once under the one id "shared": one
    // wins, every other one is told that the id is in use or the
    // certificate installed, and the store holds the winner's certificate
    // once.
    void expect_one_winner(const std::vector<std::string> &certificates) {
        std::vector<Command> installs;
        for (const std::string &file : certificates) installs.push_back({"install", "--type", "ca", "shared", file});
        std::vector<Outcome> outcomes = cert_util_together(installs);

        std::size_t winner = outcomes.size();
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            if (outcomes[i].status == 0) {
                EXPECT_EQ(winner, outcomes.size()) << "two installs of 'shared' succeeded\n" << statuses(outcomes);
                winner = i;
            } else {
                EXPECT_TRUE(outcomes[i].status == 2 || outcomes[i].status == 8) << statuses(outcomes);
                EXPECT_EQ(outcomes[i].err.find("could not undo"), std::string::npos) << outcomes[i].err;
            }
        }
        ASSERT_LT(winner, outcomes.size()) << statuses(outcomes);
        expect_store_of({"shared"});
        std::string file = std::string(cert_util_get_ca_path()) + index_entries()["shared"];
        EXPECT_EQ(test::read_file(file), test::read_file(certificates[winner]));
        EXPECT_EQ(cert_util({"export", "shared"}).out, test::read_file(certificates[winner]));
    }

    TempDir dir;
};

TEST_F(ConcurrencyTest, InstallsOfOneCertificateUnderOneIdLeaveOne) {
    expect_one_winner(std::vector<std::string>(kRacers, certificate("one")));
}

TEST_F(ConcurrencyTest, InstallsOfDifferentCertificatesUnderOneIdLeaveOne) {
    std::vector<std::string> certificates;
    for (int i = 0; i < kRacers; ++i) certificates.push_back(certificate("racer" + std::to_string(i)));
    expect_one_winner(certificates);
}

TEST_F(ConcurrencyTest, InstallsBesideRemovesLoseNothing) {
    std::vector<Command> commands;
    std::set<std::string> added;
    for (int i = 0; i < kRacers / 2; ++i) {
        std::string old_id = "old" + std::to_string(i), new_id = "new" + std::to_string(i);
        ASSERT_EQ(cert_util({"install", "--type", "ca", old_id, certificate(old_id)}).status, 0);
        commands.push_back({"install", "--type", "ca", new_id, certificate(new_id)});
        commands.push_back({"remove", old_id});
        added.insert(new_id);
    }
    for (const Outcome &outcome : cert_util_together(commands)) EXPECT_EQ(outcome.status, 0) << outcome.err;
    expect_store_of(added);
}

TEST_F(ConcurrencyTest, RepairBesideInstallsLeavesNoOrphan) {
    std::vector<Command> commands;
    std::set<std::string> added;
    for (int i = 0; i < kRacers; ++i) {
        std::string id = "new" + std::to_string(i);
        commands.push_back({"install", "--type", "ca", id, certificate(id)});
        commands.push_back({"check", "--repair"});
        added.insert(id);
    }
    std::vector<Outcome> outcomes = cert_util_together(commands);
    for (std::size_t i = 0; i < outcomes.size(); i += 2) EXPECT_EQ(outcomes[i].status, 0) << outcomes[i].err;
    expect_store_of(added);
}

// Deterministic, where the races above are likely: a command that changes
// or reads the store waits for the store lock that another cert-util holds,
// and then goes on; a reader that did not wait would show an install half
// done.
TEST_F(ConcurrencyTest, CommandsWaitForTheStoreLock) {
    using namespace std::chrono_literals;
    ASSERT_EQ(cert_util({"install", "--type", "ca", "early", certificate("early")}).status, 0);
    std::string file = certificate("late");
    const std::vector<Command> commands = {
        {"install", "--type", "ca", "late", file},
        {"list"},
        {"show", "early"},
        {"export", "early"},
        {"verify", "early"},
        {"check"},
    };
    for (const Command &command : commands) {
        SCOPED_TRACE(command.front());
        int held = ::open(kStoreLock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        std::thread release([held] {
            std::this_thread::sleep_for(1500ms);
            ::close(held);
        });
        auto start = std::chrono::steady_clock::now();
        Outcome outcome = cert_util(command);
        double waited = test::seconds_since(start);
        release.join();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_GE(waited, 1.4);
    }
    expect_store_of({"early", "late"});
}

}  // namespace
}  // namespace tooltest
