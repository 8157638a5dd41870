// A member of group "cert" may put anything into the store's folders, also a
// link to a file of root's in place of a key file. The owner and mode steps
// after a write change the key file itself, never a file that a link leads to.
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "child_checks.h"
#include "read_only_mount.h"
#include "store_calls.h"
#include "store_fixture.h"

namespace {

using namespace std::chrono_literals;

// Outside the store and root's alone; a key file, so that a load through a
// link to it succeeds and the change goes on to its owner and mode steps.
const std::string kVictim = "/etc/cert_util_victim.conf";
const std::string kVictimContent = "[x]\ntype=cert\n";

class KeyFileLinks : public test::StoreTest {
protected:
    const std::string index = cert_util_get_cert_conf_full();
    const std::string properties = cert_util_get_properties_conf_full();

    void SetUp() override {
        test::StoreTest::SetUp();
        REQUIRE_REAL_ROOT();
    }
    void TearDown() override {
        ::unlink(kVictim.c_str());
        test::StoreTest::TearDown();
    }

    // The store and the victim as they were before any change.
    static void lay_anew() {
        test::reset_store();
        test::write_file(kVictim, kVictimContent);
        ASSERT_EQ(::chown(kVictim.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(kVictim.c_str(), 0600), 0);
    }

    static bool victim_untouched() {
        test::FileInfo info = test::file_info(kVictim);
        return info.uid == 0 && info.gid == 0 && info.mode == 0600 && test::read_file(kVictim) == kVictimContent;
    }
};

std::string directory_of(const std::string &path) { return path.substr(0, path.rfind('/')); }

// A member of group "cert" in a child process who, until stopped, swaps a
// link to the victim in at `path` and then a regular key file of its own
// back, each in one rename.
class LinkSwapper {
public:
    LinkSwapper(const std::string &path, const std::string &own_content) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (!test::become_cert_member()) _exit(2);
            const std::string link = directory_of(path) + "/.swap-link";
            const std::string own = directory_of(path) + "/.swap-own";
            for (bool first = true;; first = false) {
                ::unlink(link.c_str());
                if (::symlink(kVictim.c_str(), link.c_str()) != 0 || ::rename(link.c_str(), path.c_str()) != 0)
                    _exit(3);
                test::write_file(own, own_content);
                if (::rename(own.c_str(), path.c_str()) != 0) _exit(4);
                if (first && ::write(ready[1], "1", 1) != 1) _exit(5);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LinkSwapper() { stop(); }

    bool started() const { return started_; }
    // True when the swapper was still swapping when stopped.
    bool stop() {
        if (pid_ <= 0) return false;
        int status = 0;
        const bool running = ::waitpid(pid_, &status, WNOHANG) == 0;
        if (running) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return running;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

// Root changes the store over and over while the swapper works on one key
// file: between a write and its owner and mode steps the link may stand at
// the path, and the victim must stay root's and 0600 all the same.
TEST_F(KeyFileLinks, LinkSwappedInWhileRootWritesIsNeverFollowed) {
    struct Case {
        const char *name;
        std::string path;
        std::string own_content;  // the swapper's key file between the links
        std::function<int(int)> change;
    } const cases[] = {
        {"adding", index, "[Certificates]\n",
         [](int n) { return cert_util_add_cert_to_cnf(("a" + std::to_string(n)).c_str(), "a.pem"); }},
        {"storing", properties, "",
         [](int n) { return test::store_record("r" + std::to_string(n), "serial-" + std::to_string(n)); }},
        {"removing", properties, kVictimContent,
         [](int) {
             cert_util_add_cert_to_cnf("x", "x.pem");
             return cert_util_remove_cert_from_cnf("x");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lay_anew();
        LinkSwapper swapper(c.path, c.own_content);
        ASSERT_TRUE(swapper.started());
        int changes = 0, done = 0;
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < end && victim_untouched()) {
            done += c.change(changes++) == 0;
            cert_util_clear_error();
        }
        EXPECT_TRUE(swapper.stop()) << "the swapper stopped by itself";
        EXPECT_TRUE(victim_untouched()) << "after " << changes << " changes";
        EXPECT_GT(done, 0) << "no change succeeded beside the swapper";
    }
}

// A mount of a path onto itself, for the life of the object: no file can be
// renamed over it, so the replacement of a key file there fails, as on a
// full disc.
class PinnedPath {
public:
    explicit PinnedPath(const std::string &path) : path_(path) {
        mounted_ = ::mount(path.c_str(), path.c_str(), "none", MS_BIND, nullptr) == 0;
        EXPECT_TRUE(mounted_) << "cannot bind-mount " << path;
    }
    ~PinnedPath() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    PinnedPath(const PinnedPath &) = delete;
    PinnedPath &operator=(const PinnedPath &) = delete;

private:
    std::string path_;
    bool mounted_ = false;
};

// A removal whose rewrite of the properties store fails still sets the
// owner and mode of the file at the path: a link standing there, or a hard
// link to a file of root's (which a member may make where the kernel does
// not protect hard links), is left alone, and the call says so.
TEST_F(KeyFileLinks, OwnerAndModeStepsLeaveALinkAtThePathAlone) {
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        lay_anew();
        ASSERT_EQ(cert_util_add_cert_to_cnf("x", "x.pem"), 0);
        ASSERT_EQ(::unlink(properties.c_str()), 0);
        ASSERT_EQ(hard ? ::link(kVictim.c_str(), properties.c_str())
                       : ::symlink(kVictim.c_str(), properties.c_str()),
                  0);
        cert_util_clear_error();
        log.clear();
        {
            // A read-only folder would stop an owner change of the hard link
            // by itself; a mount on the path stops only the rewrite.
            std::optional<test::ReadOnlyMount> frozen;
            std::optional<PinnedPath> pinned;
            if (hard)
                pinned.emplace(properties);
            else
                frozen.emplace(directory_of(properties));
            EXPECT_EQ(cert_util_remove_cert_from_cnf("x"), 1);
        }
        EXPECT_TRUE(victim_untouched());
        EXPECT_EQ(test::report_mismatch(log, CERT_UTIL_ERR_GENERAL,
                                        "Left owner and mode of '" + properties +
                                            "' alone: it is a link or not a regular file"),
                  "");
    }
}

}  // namespace
