// cert-util replace: a new certificate under an installed id, the checks of
// an install, each step undone when a later one fails, a replace killed at
// any moment that check mends, readers that never see a half-done replace,
// and the sets, the trust and the hooks that follow.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "tool_support.h"

namespace tooltest {
namespace {

std::string p256(const TempDir &dir, const std::string &name, const std::string &subject,
                 std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"-pkeyopt", "ec_paramgen_curve:P-256"});
    return make_certificate(dir, name, "ec", subject, more);
}

class ReplaceTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        old_pem = p256(dir, "old", "/CN=device");
        new_pem = p256(dir, "new", "/CN=device");
        ASSERT_EQ(cert_util({"install", "device", old_pem}).status, 0);
    }

    static Fields shown(const std::string &id) { return json_fields(cert_util({"show", id, "--json"}).out); }

    TempDir dir;
    std::string old_pem, new_pem;
};

TEST_F(ReplaceTest, PutsTheNewCertificateUnderTheSameIdAndType) {
    struct Case {
        const char *type;
        const char *folder;
    };
    for (const Case &c : {Case{"cert", "/etc/certs/mgmt/store/"}, Case{"ca", "/etc/certs/mgmt/ca/"}}) {
        SCOPED_TRACE(c.type);
        std::string id = std::string("renewed-") + c.type;
        std::string before = p256(dir, id + "-1", "/CN=" + id, {"-addext", "basicConstraints=critical,CA:TRUE"});
        std::string after = p256(dir, id + "-2", "/CN=" + id, {"-addext", "basicConstraints=critical,CA:TRUE"});
        ASSERT_EQ(cert_util({"install", "--type", c.type, id, before}).status, 0);
        std::string old_file = shown(id)["file"];

        Outcome replaced = cert_util({"replace", id, after});
        ASSERT_EQ(replaced.status, 0) << replaced.err;
        Fields fields = shown(id);
        EXPECT_EQ(replaced.out, "replaced '" + id + "' (" + c.type + "): " + fields["file"] + "\n");
        EXPECT_EQ(fields["type"], c.type);
        EXPECT_EQ(fields["pem"], test::read_file(after));
        EXPECT_EQ(fields["file"].rfind(c.folder, 0), 0u) << fields["file"];
        EXPECT_EQ(test::read_file(fields["file"]), test::read_file(after));
        EXPECT_FALSE(test::exists(old_file));
        EXPECT_EQ(cert_util({"export", id}).out, test::read_file(after));
    }
    EXPECT_EQ(json_objects(cert_util({"list", "--json"}).out).size(), 3u);
    // The replaced anchor is published, the one before it no longer.
    std::string bundle = test::read_file("/etc/certs/trust/ca-bundle.pem");
    EXPECT_NE(bundle.find(test::read_file(dir / "renewed-ca-2.pem")), std::string::npos);
    EXPECT_EQ(bundle.find(test::read_file(dir / "renewed-ca-1.pem")), std::string::npos);
    // Under the hash that OpenSSL looks it up by.
    std::string hash = openssl({"x509", "-in", dir / "renewed-ca-2.pem", "-noout", "-hash"});
    hash.pop_back();
    EXPECT_EQ(test::read_file("/etc/certs/trust/openssl/" + hash + ".0"), test::read_file(dir / "renewed-ca-2.pem"));
}

// The checks of an install, before any step: the store stays as it was.
TEST_F(ReplaceTest, RefusalsChangeNothing) {
    std::string other = p256(dir, "other", "/CN=other");
    ASSERT_EQ(cert_util({"install", "other", other}).status, 0);
    std::string twin_a = p256(dir, "twin-a", "/CN=twin", {"-set_serial", "4660"});
    std::string twin_b = p256(dir, "twin-b", "/CN=twin", {"-set_serial", "4660"});
    ASSERT_EQ(cert_util({"install", "twin", twin_a}).status, 0);
    test::write_file(dir / "two.pem", test::read_file(old_pem) + test::read_file(other));
    test::write_file(dir / "none.pem", "no certificate here\n");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"an unknown id", {"nosuch", new_pem}, 3, "'nosuch' is not installed"},
        {"two certificates", {"device", dir / "two.pem"}, 2, "holds 2 certificates; replace takes one"},
        {"no certificate", {"device", dir / "none.pem"}, 2, "none.pem"},
        {"another installed certificate", {"device", other}, 8, "This certificate is already installed as 'other'"},
        {"the serial number and issuer of the one replaced",
         {"twin", twin_b},
         8,
         "it has the serial number and issuer of the certificate that it replaces"},
        {"the same certificate", {"device", old_pem}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = store_snapshot();
        std::vector<std::string> args = {"replace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome outcome = cert_util(args);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(store_snapshot(), before);
    }
}

// A step that fails undoes the steps before it: the store is byte for byte
// as it was. A "ca" certificate, whose folder holds no key file, so that
// its folder can be made read-only alone.
TEST_F(ReplaceTest, AFailureAtEachStepIsUndone) {
    std::string anchor = p256(dir, "anchor", "/CN=anchor", {"-addext", "basicConstraints=critical,CA:TRUE"});
    std::string renewed = p256(dir, "renewed", "/CN=anchor", {"-addext", "basicConstraints=critical,CA:TRUE"});
    ASSERT_EQ(cert_util({"install", "--type", "ca", "anchor", anchor}).status, 0);
    struct Case {
        const char *step;
        std::string pinned;
        bool read_only;
        const char *message;
    };
    const Case cases[] = {
        {"new file", "/etc/certs/mgmt/ca", true, "cannot write a certificate file in '/etc/certs/mgmt/ca/'"},
        {"index entry", cert_util_get_cert_conf_full(), false, "cannot point the index entry of 'anchor'"},
        {"record", cert_util_get_properties_conf_full(), false, "cannot replace the record of 'anchor'"},
        {"old file", "/etc/certs/mgmt/ca/anchor.pem", false,
         "cannot remove the old file '/etc/certs/mgmt/ca/anchor.pem'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        std::string before = store_snapshot();
        Outcome outcome;
        {
            BindMount pinned(c.pinned, c.read_only);
            outcome = cert_util({"replace", "anchor", renewed});
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("could not"), std::string::npos) << outcome.err;
        EXPECT_EQ(store_snapshot(), before);
    }
}

// Killed at any moment, a replace leaves the old pair or the new one, or an
// entry and a record of one of them that check reports and --repair mends;
// neither certificate is ever lost.
TEST_F(ReplaceTest, AReplaceKilledAtAnyMomentLeavesAPairThatCheckMends) {
    REQUIRE_REAL_ROOT();  // check expects the key files owned by wsd:cert
    const std::string texts[] = {test::read_file(old_pem), test::read_file(new_pem)};
    const std::string files[] = {old_pem, new_pem};
    auto is_one_of_them = [&texts](const std::string &text) { return text == texts[0] || text == texts[1]; };

    // Kills are spread over the time that a whole replace takes.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(cert_util({"replace", "device", new_pem}).status, 0);
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(20261225);
    std::uniform_int_distribution<long> delay(0, whole.count());

    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::fflush(nullptr);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(CERT_UTIL_BINARY, "cert-util", "replace", "device", files[round % 2].c_str(), nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);

        cert_util({"check", "--repair"});
        Fields fields = shown("device");
        EXPECT_TRUE(is_one_of_them(fields["pem"])) << fields["pem"];
        EXPECT_EQ(test::read_file(fields["file"]), fields["pem"]);
        // What is left for a person is a file of one of the two.
        for (const Fields &finding : json_member_objects(cert_util({"check", "--json"}).out, "findings")) {
            EXPECT_EQ(finding.at("kind"), "orphan-file") << finding.at("subject") << ": " << finding.at("detail");
            EXPECT_TRUE(is_one_of_them(test::read_file(finding.at("subject"))));
            ::unlink(finding.at("subject").c_str());
        }
    }
    EXPECT_EQ(cert_util({"check"}).status, 0);
}

// Every reader takes the shared lock: the file that show names holds the
// certificate of the record it shows, and export gives one of the two,
// while replaces run beside them.
TEST_F(ReplaceTest, ReadersSeeTheOldPairOrTheNewOne) {
    const std::string texts[] = {test::read_file(old_pem), test::read_file(new_pem)};
    std::atomic<bool> replacing{true};
    std::atomic<int> compared{0};
    auto reader = [&] {
        while (replacing) {
            Outcome show = cert_util({"show", "device", "--json"});
            EXPECT_EQ(show.status, 0) << show.err;
            Fields fields = json_fields(show.out);
            // A name is given to one certificate only, and a file is whole
            // from the moment it has its name: one that can still be read
            // (it is never empty) is the one that show named.
            if (std::string text = test::read_file(fields["file"]); !text.empty()) {
                EXPECT_EQ(text, fields["pem"]);
                ++compared;
            }
            Outcome exported = cert_util({"export", "device"});
            EXPECT_EQ(exported.status, 0) << exported.err;
            EXPECT_TRUE(exported.out == texts[0] || exported.out == texts[1]) << exported.out;
            // A moment without this reader, in which a waiting replace can take the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    };
    std::thread readers[] = {std::thread(reader), std::thread(reader)};
    for (int round = 1; round <= 20; ++round) {
        Outcome replaced = cert_util({"replace", "device", round % 2 ? new_pem : old_pem});
        EXPECT_EQ(replaced.status, 0) << replaced.err;
    }
    replacing = false;
    for (std::thread &thread : readers) thread.join();
    EXPECT_GT(compared.load(), 0);
}

TEST_F(ReplaceTest, TheSetsThatUseItAndTheHooksFollow) {
    REQUIRE_REAL_ROOT();  // the set's files go to another account
    add_account("web", 4101);
    std::string anchor_a = p256(dir, "anchor-a", "/CN=anchor", {"-addext", "basicConstraints=critical,CA:TRUE"});
    std::string anchor_b = p256(dir, "anchor-b", "/CN=anchor", {"-addext", "basicConstraints=critical,CA:TRUE"});
    ASSERT_EQ(cert_util({"install", "--type", "ca", "anchor", anchor_a}).status, 0);
    ASSERT_EQ(cert_util({"set", "add", "web", "--dir", "apps/web", "--owner", "web", "--group", "web", "--cert",
                         "device", "--ca", "anchor"})
                  .status,
              0);
    HookRecorder hooks;

    Outcome replaced = cert_util({"replace", "device", new_pem});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/cert.pem"), test::read_file(new_pem));
    EXPECT_EQ(hooks.take_lines(), (std::vector<std::string>{"~device", "@web"}));

    // An anchor: published again too, and told once.
    ASSERT_EQ(cert_util({"replace", "anchor", anchor_b}).status, 0);
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/ca.pem"), test::read_file(anchor_b));
    std::vector<std::string> told = hooks.take_lines();
    EXPECT_EQ(std::count(told.begin(), told.end(), "~anchor"), 1) << ::testing::PrintToString(told);
    EXPECT_EQ(std::count(told.begin(), told.end(), "@web"), 1) << ::testing::PrintToString(told);
}

}  // namespace
}  // namespace tooltest
