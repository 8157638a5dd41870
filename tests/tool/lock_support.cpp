/*
 * Runs shell scripts under another account through setpriv, either left in the background or run
 * to their end. OtherUser forks and reads the script's output from a pipe until the wanted number
 * of lines has come, then keeps only the pid, which the destructor uses to kill and reap. run_as
 * builds the same argument vector but leaves starting and waiting to run.
 */
#include "lock_support.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_support.h"

namespace tooltest {
namespace {

std::vector<std::string> setpriv_argv(const std::vector<std::string> &account, const std::string &script) {
    std::vector<std::string> argv = {"setpriv"};
    argv.insert(argv.end(), account.begin(), account.end());
    argv.insert(argv.end(), {"--", "sh", "-c", script});
    return argv;
}

}  // namespace

OtherUser::OtherUser(const std::vector<std::string> &account, const std::string &script, int ready_lines) {
    std::vector<std::string> argv = setpriv_argv(account, script);
    std::vector<char *> args;
    // These pointers lead into argv's own strings, so argv must stay unchanged until execvp.
    for (std::string &arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Its own process group, so that the destructor reaches every
        // process the script started.
        ::setsid();
        ::dup2(out[1], STDOUT_FILENO);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    ::close(out[1]);
    FILE *in = ::fdopen(out[0], "r");
    char line[512];
    while (static_cast<int>(lines_.size()) < ready_lines && in && std::fgets(line, sizeof line, in)) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines_.push_back(text);
    }
    if (in) std::fclose(in);
    if (static_cast<int>(lines_.size()) < ready_lines) ADD_FAILURE() << "the other user's script ended early";
}

OtherUser::~OtherUser() {
    // After a failed pipe or fork pid_ is -1, and kill(-pid_) would then signal process 1.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

int run_as(const std::vector<std::string> &account, const std::string &script) {
    return run(setpriv_argv(account, script)).status;
}

}  // namespace tooltest
