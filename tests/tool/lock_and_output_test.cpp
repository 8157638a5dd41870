// The tool's own lock as other users and other cert-util processes meet it,
// output that cannot be written, and ids and names that would otherwise
// break or falsify what the tool shows.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "cert_util.h"
#include "lock_holder.h"
#include "lock_support.h"
#include "store_calls.h"
#include "tool_support.h"

namespace tooltest {
namespace {

using Command = std::vector<std::string>;

// Bytes a terminal acts on rather than shows: C0 controls other than the
// line feed, DEL, C1 controls, the bidirectional formatting characters;
// and anything that is not UTF-8. Empty when there is none.
std::string raw_controls_in(const std::string &text) {
    if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return "not UTF-8";
    for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        bool bidi = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
                    (c >= 0x2066 && c <= 0x2069);
        if ((c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f) || bidi) {
            char found[16];
            std::snprintf(found, sizeof found, "U+%04X", c);
            return found;
        }
    }
    return "";
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// An id as a test's message shows it.
std::string quoted(const std::string &text) {
    gchar *escaped = g_strescape(text.c_str(), nullptr);
    std::string quoted = std::string("\"") + escaped + "\"";
    g_free(escaped);
    return quoted;
}

class LockTest : public ToolTest {
protected:
    std::string certificate(const std::string &name) {
        return make_certificate(dir, name, "ec", "/CN=" + name, {"-pkeyopt", "ec_paramgen_curve:P-256"});
    }
    TempDir dir;
};

// Any local user may open the store's root and its folders; none of what
// they can open may be what the tool waits for.
TEST_F(LockTest, NoUserOutsideGroupCertBlocksTheTool) {
    REQUIRE_REAL_ROOT();
    using namespace std::chrono;
    std::string file = certificate("late");
    ASSERT_EQ(cert_util({"check"}).status, 0);  // the tool's lock files exist from here on
    std::size_t paths = lines_of(run({"find", "/etc/certs"}).out).size();
    OtherUser nobody(kNobody,
                     "for p in $(find /etc/certs); do"
                     " (flock -n -x \"$p\" sh -c 'echo held; exec sleep 80' 2>/dev/null || echo refused) &"
                     " done; wait",
                     static_cast<int>(paths));
    ASSERT_NE(std::find(nobody.lines().begin(), nobody.lines().end(), "held"), nobody.lines().end())
        << "nobody locked nothing; the test shows nothing";

    for (const Command &command : {Command{"install", "--type", "ca", "late", file}, Command{"check"}}) {
        auto start = steady_clock::now();
        Outcome outcome = cert_util(command);
        EXPECT_EQ(outcome.status, 0) << command[0] << ": " << outcome.err;
        EXPECT_LT(test::seconds_since(start), 10.0) << command[0];
    }
}

// Group "cert" may write "mgmt/", so it may put anything at the lock files'
// names. The tool opens nothing through a link and locks nothing that is
// not its own file; it says what it found, changes nothing, and never hangs.
TEST_F(LockTest, WhatGroupCertPutsAtALockFileIsRefused) {
    REQUIRE_REAL_ROOT();
    const std::string secret = "/etc/cert-util-test-secret", made = "/etc/cert-util-test-made";
    test::write_file(secret, "secret\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    std::string file = certificate("one");
    struct Plant {
        const char *what;
        std::string script;  // run in "mgmt/" as a member of group "cert", LOCK standing for the lock file's name
        bool as_root;        // a hard link to a root-only file needs a kernel that does not protect them
    };
    const Plant plants[] = {
        {"link to a root-only file", "ln -sfn " + secret + " LOCK", false},
        {"link to nothing yet", "ln -sfn " + made + " LOCK", false},
        {"FIFO", "rm -f LOCK && mkfifo -m 0666 LOCK", false},
        {"directory", "rm -f LOCK && mkdir LOCK", false},
        {"file anyone may open", "rm -f LOCK && touch LOCK && chmod 0666 LOCK", false},
        {"hard link to a root-only file", "rm -f LOCK && ln " + secret + " LOCK", true},
    };
    for (const std::string &lock : {kStoreLock, kWriterLock}) {
        for (const Plant &plant : plants) {
            SCOPED_TRACE(lock + ": " + plant.what);
            test::reset_store();
            ASSERT_EQ(cert_util({"check"}).status, 0);
            std::string script = "cd /etc/certs/mgmt && " + plant.script;
            for (std::size_t at; (at = script.find("LOCK")) != std::string::npos;)
                script.replace(at, 4, lock.substr(lock.rfind('/') + 1));
            ASSERT_EQ(plant.as_root ? run({"sh", "-c", script}).status : run_as(kCertMember, script), 0);
            std::string before = store_snapshot();
            for (const Command &command : {Command{"install", "one", file}, Command{"list"}}) {
                Command argv = {"timeout", "20", CERT_UTIL_BINARY};
                argv.insert(argv.end(), command.begin(), command.end());
                Outcome outcome = run(argv);
                EXPECT_EQ(outcome.status, 1) << command[0] << ": " << outcome.err;
                EXPECT_NE(outcome.err.find(lock), std::string::npos) << command[0] << ": " << outcome.err;
            }
            EXPECT_EQ(store_snapshot(), before);
            EXPECT_EQ(test::read_file(secret), "secret\n");
            EXPECT_EQ(test::file_info(secret).mode, 0600u);
            EXPECT_EQ(test::file_info(secret).uid, 0u);
            EXPECT_FALSE(test::exists(made));
        }
    }
    ::unlink(secret.c_str());
}

// Readers that keep coming must not hold a writer off: once it waits,
// readers that come after it wait behind it.
TEST_F(LockTest, WaitingWriterGoesBeforeLaterReaders) {
    using namespace std::chrono;
    constexpr int kReaderLoops = 4;
    for (int i = 0; i < 12; ++i) {
        std::string id = "r" + std::to_string(i);
        ASSERT_EQ(cert_util({"install", "--type", "ca", id, certificate(id)}).status, 0);
    }
    std::string file = certificate("writer");
    std::atomic<bool> stop{false};
    std::atomic<int> checks{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaderLoops; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                cert_util({"check"});
                ++checks;
            }
        });
    // The readers are at work, each loop a round done at least, before the
    // writer comes; on a slow machine that takes a while.
    auto warm_up = steady_clock::now();
    while (checks < kReaderLoops && steady_clock::now() - warm_up < 60s) std::this_thread::sleep_for(50ms);
    int checks_before = checks;
    auto start = steady_clock::now();
    Outcome outcome = cert_util({"install", "--type", "ca", "writer", file});
    double waited = test::seconds_since(start);
    stop = true;
    for (std::thread &reader : readers) reader.join();
    EXPECT_GE(checks_before, kReaderLoops) << "the readers did not run";
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // A bound on correctness, far above the usual fraction of a second.
    EXPECT_LT(waited, 10.0);
}

// stdout on /dev/full: what the command printed is lost, and its status
// must say so.
Outcome with_stdout_on(const std::string &target, const Command &args) {
    Command argv = {"sh", "-c", "exec \"$0\" \"$@\" >" + target, CERT_UTIL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

class OutputTest : public LockTest {};

TEST_F(OutputTest, OutputThatIsNotWrittenFailsTheCommand) {
    std::string one = certificate("one"), two = certificate("two");
    ASSERT_EQ(cert_util({"install", "--type", "ca", "one", one}).status, 0);
    const Command readers[] = {
        {"list"},          {"list", "--json"},  {"show", "one"}, {"show", "--json", "one"},
        {"check"},         {"check", "--json"}, {"paths"},       {"export", "one"},
        {"verify", "one"}, {"--help"},          {"--version"},   {"list", "--help"},
    };
    for (const Command &command : readers) {
        std::string shown = command[0] + (command.size() > 1 ? " " + command[1] : "");
        EXPECT_EQ(with_stdout_on("/dev/null", command).status, 0) << shown;
        Outcome lost = with_stdout_on("/dev/full", command);
        EXPECT_EQ(lost.status, 1) << shown;
        EXPECT_NE(lost.err.find(g_strerror(ENOSPC)), std::string::npos) << shown << ": " << lost.err;
    }

    // A change is made, and only its report is lost.
    struct Change {
        Command command;
        int show_after;
    };
    const Change changes[] = {
        {{"install", "--type", "ca", "two", two}, 0},
        {{"remove", "two"}, 3},
        {{"import", "--type", "ca", two}, 0},
    };
    for (const Change &change : changes) {
        Outcome lost = with_stdout_on("/dev/full", change.command);
        EXPECT_EQ(lost.status, 1) << change.command[0];
        EXPECT_NE(lost.err.find(g_strerror(ENOSPC)), std::string::npos) << change.command[0] << ": " << lost.err;
        EXPECT_EQ(cert_util({"show", "two"}).status, change.show_after) << change.command[0];
    }
}

class TextTest : public LockTest {};

TEST_F(TextTest, IdsThatAreNotUtf8OrHoldControlsAreRefused) {
    std::string file = certificate("one");
    const char *ids[] = {"line\nfeed", "tab\there", "esc\x1b[2J", "del\x7f", "c1\xc2\x85", "bad\xff", "cut\xc3"};
    std::string before = store_snapshot();
    for (const char *id : ids) {
        Outcome outcome = cert_util({"install", id, file});
        EXPECT_EQ(outcome.status, 2) << quoted(id) << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("refused id"), std::string::npos) << quoted(outcome.err);
        EXPECT_EQ(raw_controls_in(outcome.err), "") << quoted(outcome.err);
        EXPECT_EQ(store_snapshot(), before);
    }
}

TEST_F(TextTest, ImportTurnsControlsInNamesIntoSpaces) {
    struct Case {
        std::string subject;
        std::string id;
    };
    const Case cases[] = {
        {"/CN=Bad\nName\x1b[2J\xc2\x85"
         "end",
         "Bad Name [2J end"},
        {"/CN=\x1b\x07/O=Org\tUnit", "Org Unit"},
        {"/CN=\x1bleading and trailing\n", "leading and trailing"},
        {"/CN=rlo\xe2\x80\xaeX", "rlo\xe2\x80\xaeX"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        make_certificate(dir, "c" + std::to_string(i), "ec", cases[i].subject,
                         {"-pkeyopt", "ec_paramgen_curve:P-256"});
    Outcome imported = cert_util({"import", dir.path()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(raw_controls_in(imported.out), "") << imported.out;
    std::set<std::string> ids, expected;
    for (Fields &row : json_objects(cert_util({"list", "--json"}).out)) ids.insert(row["id"]);
    for (const Case &c : cases) expected.insert(c.id);
    EXPECT_EQ(ids, expected);
}

// Ids that the tool refuses now may still be in a store, put there by
// another program or an earlier tool; names come from certificates.
class ShownTextTest : public TextTest {
protected:
    struct Id {
        std::string raw;
        std::string shown;  // in tables and text
        std::string json;   // in JSON, decoded
    };
    const std::vector<Id> ids = {
        {"nl\nid", "nl\\x0aid", "nl\nid"},
        {"esc\x1b[31m", "esc\\x1b[31m", "esc\x1b[31m"},
        {"del\x7f", "del\\x7f", "del\x7f"},
        {"us\x1fid", "us\\x1fid", "us\x1fid"},
        {"c1\xc2\x85", "c1\\u0085", "c1\xc2\x85"},
        {"rlo\xe2\x80\xaeid", "rlo\\u202eid", "rlo\xe2\x80\xaeid"},
        {"isolate\xe2\x81\xa6", "isolate\\u2066", "isolate\xe2\x81\xa6"},
        {"back\\slash", "back\\\\slash", "back\\slash"},
        {"bad\xff", "bad\\xff", "bad\xef\xbf\xbd"},
        {"cut\xc3", "cut\\xc3", "cut\xef\xbf\xbd"},
        {"plain \xc3\xa9", "plain \xc3\xa9", "plain \xc3\xa9"},
    };
    // A certificate whose names hold what would clear a terminal, set its
    // title or turn the text around.
    const std::string nasty_cn = "ev\nil\x1b[2J\xe2\x80\xaeX\xc2\x85\tq";
    const std::string nasty_o = "Org\x1b]0;t\x07";

    void SetUp() override {
        TextTest::SetUp();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(cert_util_add_cert_to_cnf(ids[i].raw.c_str(), ("f" + std::to_string(i) + ".pem").c_str()), 0);
            ASSERT_EQ(test::store_record(ids[i].raw, std::to_string(1000 + i)), 0);
        }
        std::string file = make_certificate(dir, "nasty", "ec", "/CN=" + nasty_cn + "/O=" + nasty_o,
                                            {"-pkeyopt", "ec_paramgen_curve:P-256"});
        ASSERT_EQ(cert_util({"install", "nasty", file}).status, 0);
    }
};

TEST_F(ShownTextTest, TablesAndTextShowControlsEscaped) {
    const std::string cn = "ev\\x0ail\\x1b[2J\\u202eX\\u0085\\x09q", o = "Org\\x1b]0;t\\x07";
    std::string list = cert_util({"list"}).out;
    EXPECT_EQ(raw_controls_in(list), "") << list;
    std::vector<std::string> rows = lines_of(list);
    EXPECT_EQ(rows.size(), ids.size() + 2) << list;  // a heading, the ids, "nasty"
    for (const Id &id : ids)
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&id](const std::string &row) { return row.rfind(id.shown + " ", 0) == 0; }))
            << id.shown << "\n"
            << list;
    EXPECT_NE(list.find(cn), std::string::npos) << list;

    std::string shown = cert_util({"show", "nasty"}).out;
    EXPECT_EQ(raw_controls_in(shown), "") << shown;
    for (const std::string &line : {"s_CN: " + cn, "i_CN: " + cn, "s_O: " + o})
        EXPECT_NE(shown.find("\n" + line + "\n"), std::string::npos) << line << "\n" << shown;
    for (const Id &id : ids) {
        std::string text = cert_util({"show", id.raw}).out;
        EXPECT_EQ(text.rfind("id: " + id.shown + "\n", 0), 0u) << text;
    }

    std::string audit = cert_util({"check"}).out;
    EXPECT_EQ(raw_controls_in(audit), "") << audit;
    for (const Id &id : ids) EXPECT_NE(audit.find(id.shown), std::string::npos) << id.shown << "\n" << audit;
}

// export writes the stored PEM text as it is, for a pipe or a file; a record
// whose text holds what a terminal acts on is refused, and nothing written.
TEST_F(ShownTextTest, ExportWritesNothingATerminalActsOn) {
    std::string exported = cert_util({"export", "nasty"}).out;
    ASSERT_EQ(exported.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u) << exported;
    const std::string properties = cert_util_get_properties_conf_full();
    std::string text = test::read_file(properties);
    std::size_t pem = text.find("pem=-----BEGIN");
    ASSERT_NE(pem, std::string::npos) << text;
    test::write_file(properties, text.insert(pem + 4, "\x1b]0;title\x07\x1b[2J"));

    Outcome spoilt = cert_util({"export", "nasty"});
    EXPECT_EQ(spoilt.status, 1);
    EXPECT_EQ(spoilt.out, "");
    EXPECT_EQ(raw_controls_in(spoilt.err), "") << spoilt.err;
}

TEST_F(ShownTextTest, JsonIsJsonWhateverTheStoreHolds) {
    std::vector<Fields> rows = json_objects(cert_util({"list", "--json"}).out);
    std::set<std::string> listed, expected = {"nasty"};
    for (Fields &row : rows) listed.insert(row["id"]);
    for (const Id &id : ids) expected.insert(id.json);
    EXPECT_EQ(listed, expected);

    Fields nasty = json_fields(cert_util({"show", "--json", "nasty"}).out);
    EXPECT_EQ(nasty["s_CN"], nasty_cn);
    EXPECT_EQ(nasty["s_O"], nasty_o);
    for (const Id &id : ids) EXPECT_EQ(json_fields(cert_util({"show", "--json", id.raw}).out)["id"], id.json);

    Outcome audit = cert_util({"check", "--json"});
    EXPECT_TRUE(g_utf8_validate(audit.out.c_str(), static_cast<gssize>(audit.out.size()), nullptr));
    json_fields(audit.out);  // fails the test unless it parses
}

}  // namespace
}  // namespace tooltest
