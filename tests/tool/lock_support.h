// Other users' processes that hold locks on the store while a test runs
// cert-util, and where the tool keeps its own locks.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace tooltest {

// The tool's lock files below "mgmt/": the store lock, and the one that
// writers hold while they wait for it.
inline const std::string kStoreLock = "/etc/certs/mgmt/store.lock";
inline const std::string kWriterLock = "/etc/certs/mgmt/store-writer.lock";

// The accounts of the sandbox: a member of group "cert" that is not "wsd",
// and the user who is no one.
inline const std::vector<std::string> kCertMember = {"--reuid=3903", "--regid=3902", "--clear-groups"};
inline const std::vector<std::string> kNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};

// A shell script run as another user through setpriv, in a session of its
// own. The constructor returns once the script has printed `ready_lines`
// lines (what they say is in lines()); the destructor stops the script and
// everything it started.
class OtherUser {
public:
    OtherUser(const std::vector<std::string> &account, const std::string &script, int ready_lines);
    ~OtherUser();
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;

    const std::vector<std::string> &lines() const { return lines_; }

private:
    pid_t pid_ = -1;
    std::vector<std::string> lines_;
};

// Runs a script as another user and waits for it; its exit status.
int run_as(const std::vector<std::string> &account, const std::string &script);

}  // namespace tooltest
