// The hooks of /etc/cert-util/hooks.d: which run, in which order, with what,
// and what happens to one that fails, runs over or may be changed by others.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "hooks.h"
#include "trust_support.h"

namespace tooltest {
namespace {

constexpr char kHooks[] = "/etc/cert-util/hooks.d";

class HooksTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_EQ(run({"mkdir", "-p", "-m", "0755", "/etc/cert-util", kHooks}).status, 0);
        log = dir / "hooks.log";
        test::write_file(log, "");
    }
    // A hook that writes its name, its standard input and its environment to
    // the log, then runs `body`.
    void add_hook(const std::string &folder, const std::string &name, const std::string &body = "",
                  mode_t mode = 0755) {
        std::string path = folder + "/" + name;
        test::write_file(path, "#!/bin/sh\n{ echo \"" + name +
                                   "\"; cat; echo \"bundle=$CERT_UTIL_BUNDLE dir=$CERT_UTIL_DIR\"; } >>'" + log +
                                   "'\n" + body);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    std::string logged() { return test::read_file(log); }

    TempDir dir;
    std::string log;
};

// What a hook of add_hook() writes for these lines of input.
std::string run_of(const std::string &name, const std::string &lines) {
    return name + "\n" + lines + "bundle=" + kBundle + " dir=" + kHashedDir + "\n";
}

TEST_F(HooksTest, RunInNameOrderWithTheChangeOnlyWhenSomethingChanged) {
    add_hook(kHooks, "20-second",
             std::string("'") + CERT_UTIL_BINARY + "' list >/dev/null; echo \"list: $?\" >>'" + log + "'\n");
    add_hook(kHooks, "10-first");
    add_hook(kHooks, "30-fails", "echo oops >&2\necho last words\nexit 3\n");
    add_hook(kHooks, "40-last");
    for (const char *never : {"50.sh", "60-backup~", ".hidden"}) add_hook(kHooks, never);
    add_hook(kHooks, "70-not-executable", "", 0644);
    TestCertificate first = make_ca(dir, "first", "/CN=First"), second = make_ca(dir, "second", "/CN=Second");

    struct Step {
        std::vector<std::vector<std::string>> before;  // with --no-publish
        std::vector<std::string> args;
        std::string lines;  // the hooks' input; "" when none runs
    } steps[] = {
        {{}, {"install", "--type", "ca", "A", first.pem}, "+A\n"},
        {{}, {"publish"}, ""},
        {{{"remove", "A"}, {"install", "--type", "ca", "A", second.pem}}, {"publish"}, "~A\n"},
        {{{"install", "--type", "trusted", "B", first.pem}}, {"remove", "A"}, "+B\n-A\n"},
    };
    for (const Step &step : steps) {
        for (std::vector<std::string> change : step.before) {
            change.insert(change.begin() + 1, "--no-publish");
            ASSERT_EQ(cert_util(change).status, 0) << change[0];
        }
        test::write_file(log, "");
        Outcome outcome = cert_util(step.args);
        if (step.lines.empty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(logged(), "") << step.args[0];
            continue;
        }
        // The failing hook makes the command fail, undoes nothing and stops no other.
        EXPECT_EQ(outcome.status, 1) << step.args[0];
        EXPECT_EQ(logged(), run_of("10-first", step.lines) + run_of("20-second", step.lines) + "list: 0\n" +
                                run_of("30-fails", step.lines) + run_of("40-last", step.lines))
            << step.args[0];
        EXPECT_NE(outcome.err.find("30-fails: oops\n30-fails: last words\n"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("cert-util: hook '30-fails' failed: exit status 3\n"), std::string::npos)
            << outcome.err;
    }
    EXPECT_EQ(test::read_file(kBundle).rfind("# B\n", 0), 0u);
}

// An id that another program stored may hold any byte: on the hooks' input
// and in the CA file's comment it stays one line, and it reads back from the
// CA file when it goes.
TEST_F(HooksTest, AnIdWithLineFeedsStaysOneLine) {
    add_hook(kHooks, "10-hook");
    const std::string id = "evil\n-victim\n# fake\\";
    const std::string line = "evil\\n-victim\\n# fake\\\\";
    ASSERT_EQ(
        cert_util({"install", "--no-publish", "--type", "ca", "plain", make_ca(dir, "odd", "/CN=Odd").pem}).status,
        0);
    // The key files name an id by its encoded form.
    const std::string encoded = "evil%0A-victim%0A%23%20fake%5C";
    for (const auto &[file, from, to] :
         {std::tuple{cert_util_get_cert_conf_full(), "plain=", encoded + "="},
          std::tuple{cert_util_get_properties_conf_full(), "[plain]", "[" + encoded + "]"}}) {
        std::string text = test::read_file(file);
        ASSERT_NE(text.find(from), std::string::npos) << file;
        test::write_file(file, text.replace(text.find(from), std::strlen(from), to));
    }
    ASSERT_EQ(cert_util({"publish"}).status, 0);
    EXPECT_EQ(logged(), run_of("10-hook", "+" + line + "\n"));
    std::string bundle = test::read_file(kBundle);
    EXPECT_EQ(bundle.rfind("# " + line + "\n-----BEGIN CERTIFICATE-----\n", 0), 0u) << bundle;
    EXPECT_EQ(bundle.find("\n# fake"), std::string::npos) << bundle;

    test::write_file(log, "");
    ASSERT_EQ(cert_util({"remove", id}).status, 0);
    EXPECT_EQ(logged(), run_of("10-hook", "-" + line + "\n"));
}

// A hook that others than root may change, or that lies in such a folder,
// would let them run code as root: it is skipped with a warning.
TEST_F(HooksTest, OneThatOthersMayChangeIsSkipped) {
    TestCertificate ca = make_ca(dir, "ca", "/CN=Hooked");
    struct Case {
        const char *what;
        std::vector<std::string> fault;  // a command run on the hook or its folder
        const char *warning;             // "" for none: the hook runs
        bool needs_real_root;
    } cases[] = {
        {"as it should be", {}, "", false},
        {"group may write the hook", {"chmod", "0775", "HOOK"}, "skipped: it is not owned by root", false},
        {"others may write the hook", {"chmod", "0757", "HOOK"}, "skipped: it is not owned by root", false},
        {"the hook is wsd's", {"chown", "3901", "HOOK"}, "skipped: it is not owned by root", true},
        {"the hook is a link", {"ln", "-sf", dir / "elsewhere", "HOOK"}, "skipped: it is a symbolic link", false},
        {"group may write the folder", {"chmod", "0775", "FOLDER"}, "no hook runs: the hooks folder", false},
        {"the folder is wsd's", {"chown", "3901", "FOLDER"}, "no hook runs: the hooks folder", true},
    };
    add_hook(dir.path(), "elsewhere");
    int round = 0;
    for (const Case &c : cases) {
        if (c.needs_real_root && !test::real_root()) continue;
        ASSERT_EQ(run({"rm", "-rf", kHooks}).status, 0);
        ASSERT_EQ(run({"mkdir", "-m", "0755", kHooks}).status, 0);
        add_hook(kHooks, "10-hook");
        std::vector<std::string> fault = c.fault;
        for (std::string &arg : fault) {
            if (arg == "HOOK") arg = std::string(kHooks) + "/10-hook";
            if (arg == "FOLDER") arg = kHooks;
        }
        if (!fault.empty()) {
            ASSERT_EQ(run(fault).status, 0) << c.what;
        }
        test::write_file(log, "");
        std::string id = "id " + std::to_string(++round);
        Outcome outcome = cert_util({"install", "--type", "ca", id, ca.pem});
        EXPECT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        if (*c.warning) {
            EXPECT_NE(outcome.err.find(c.warning), std::string::npos) << c.what << ": " << outcome.err;
            EXPECT_EQ(logged(), "") << c.what;
        } else {
            EXPECT_EQ(logged(), run_of("10-hook", "+" + id + "\n")) << outcome.err;
        }
        ASSERT_EQ(cert_util({"remove", "--no-publish", id}).status, 0);
    }
}

// A hook gets a bounded time; past it, it is killed with what it started,
// and the next hook still runs.
TEST_F(HooksTest, OneThatRunsOverIsKilledWithItsChildren) {
    std::string folder = dir / "hooks", pid_file = dir / "child.pid", after = dir / "after";
    ASSERT_EQ(run({"mkdir", "-m", "0755", folder}).status, 0);
    test::write_file(folder + "/10-slow",
                     "#!/bin/sh\nsleep 30 &\necho $! >'" + pid_file + "'\necho started\nwait\n");
    test::write_file(folder + "/20-after", "#!/bin/sh\ncat >'" + after + "'\n");
    for (const char *name : {"/10-slow", "/20-after"}) ASSERT_EQ(::chmod((folder + name).c_str(), 0755), 0);

    constexpr auto kBound = std::chrono::milliseconds(500);
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    int status = tool::run_hooks(folder, {{"+x", "-y"}, {}}, kBound);
    auto took = std::chrono::steady_clock::now() - start;
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    EXPECT_GE(took, kBound);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(err.find("10-slow: started\n"), std::string::npos) << err;
    EXPECT_NE(err.find("hook '10-slow' ran over its 500 ms and was killed"), std::string::npos) << err;
    EXPECT_EQ(test::read_file(after), "+x\n-y\n");

    std::string pid = test::read_file(pid_file);
    ASSERT_FALSE(pid.empty());
    // Gone, or a zombie that nobody has reaped yet.
    auto alive = [&pid] {
        std::string stat = test::read_file("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
        return !stat.empty() && stat.find(") Z ") == std::string::npos;
    };
    for (int i = 0; i < 100 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(alive()) << "the hook's child " << pid << " still runs";
}

}  // namespace
}  // namespace tooltest
