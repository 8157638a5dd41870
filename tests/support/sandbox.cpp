/*
 * Tells whether the process is in the sandbox, can restart it there, and runs test bodies in
 * forked children. run_unprivileged() puts a drop of ids before the body, run_in_child() forks,
 * and wait_for() turns the wait status into one number. Dropped ids cannot be regained, so the
 * drop belongs in a child.
 */
#include "sandbox.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test {

bool in_sandbox() {
    const char *root = std::getenv("CERT_UTIL_SANDBOX");
    if (!root || !*root) return false;
    std::ifstream mark("/etc/cert_util_sandbox");
    std::string recorded;
    if (!std::getline(mark, recorded) || recorded != root) return false;
    struct stat etc {};
    struct stat top {};
    // A sandbox has its own mount on /etc, so the device differs from that of /; a matching mark
    // file alone is not enough.
    return ::stat("/etc", &etc) == 0 && ::stat("/", &top) == 0 && etc.st_dev != top.st_dev;
}

int enter_sandbox(int argc, char **argv) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("readlink /proc/self/exe");
        return 2;
    }
    self[n] = '\0';
    std::vector<char *> args = {const_cast<char *>("sh"), const_cast<char *>(CERT_UTIL_SANDBOX_SCRIPT), self};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv("/bin/sh", args.data());
    std::perror("cannot start scripts/sandbox");
    return 2;
}

bool real_root() {
    if (::geteuid() != 0) return false;
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 1, outside = 1, count = 0;
    map >> inside >> outside >> count;
    // The initial user namespace maps 0 0 4294967295; a rootless one such as 0 1000 1 fails on
    // `outside`.
    return inside == 0 && outside == 0 && count == 4294967295UL;
}

void reset_store() {
    std::string command = "sh '" CERT_UTIL_SANDBOX_SCRIPT "' --reset";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not lay the test store anew\n");
        std::abort();
    }
}

static int wait_for(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int run_in_child(const std::function<int()> &body) {
    // Unflushed stdio output would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(body());
    return wait_for(pid);
}

bool become_cert_member() {
    const gid_t groups[] = {kCertGid};
    // The uid goes last, since setgroups() and setgid() need the privilege it gives up.
    return ::setgroups(1, groups) == 0 && ::setgid(kNobodyGid) == 0 && ::setuid(kNobodyUid) == 0;
}

int run_unprivileged(const std::function<int()> &body) {
    return run_in_child([&body] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 || ::setuid(kNobodyUid) != 0) return 125;
        return body();
    });
}

}  // namespace test
