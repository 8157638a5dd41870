// Each hook runs in a process group of its own, so that the whole group can
// be killed when it runs over: a shell script's children would otherwise go
// on after the script. Its standard input is an unnamed file, not a pipe, so
// that a hook that never reads it cannot hold cert-util up. Its output ends
// with the hook: what processes that it leaves behind print later is lost.

#include "hooks.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "descriptor_io.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "unique_fd.h"

namespace tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollStep = std::chrono::milliseconds(50);

// The names that run-parts takes: letters, digits, "_" and "-" only, so that
// "x.dpkg-old", "x~" and hidden files are passed over.
bool is_hook_name(const std::string &name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isalnum(c) || c == '_' || c == '-'; });
}

bool owned_by_root_alone(const struct stat &st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Copies a hook's output to standard error, a line at a time, prefixed.
class PrefixedOutput {
public:
    explicit PrefixedOutput(std::string name) : name_(std::move(name)) {}
    ~PrefixedOutput() {
        if (!partial_.empty()) std::fprintf(stderr, "%s: %s\n", name_.c_str(), partial_.c_str());
    }
    void add(const char *bytes, std::size_t length) {
        partial_.append(bytes, length);
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1))
            std::fprintf(stderr, "%s: %.*s\n", name_.c_str(), static_cast<int>(end), partial_.c_str());
    }

private:
    std::string name_;
    std::string partial_;
};

// The call's lines in an unnamed file, read from its start.
UniqueFd input_of(const HookCall &call) {
    UniqueFd fd(::memfd_create("cert-util-hook-input", MFD_CLOEXEC));
    if (!fd) return fd;
    std::string text;
    for (const std::string &line : call.lines) text += line + "\n";
    if (!write_all(fd.get(), text) || ::lseek(fd.get(), 0, SEEK_SET) != 0) return UniqueFd();
    return fd;
}

Strv environment_of(const HookCall &call) {
    gchar **environment = g_get_environ();
    for (const auto &[name, value] : call.environment)
        environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
    return Strv(environment);
}

void own_process_group(gpointer) { ::setpgid(0, 0); }

// Reads what is there; false at the end of the output.
bool copy_available(int fd, PrefixedOutput &output) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            output.add(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Waits for the hook to end while copying its output; false when it has not
// ended by the deadline.
bool wait_for(pid_t pid, int output_fd, Clock::time_point deadline, PrefixedOutput &output, int &wait_status) {
    bool output_open = true;
    for (;;) {
        pid_t ended = ::waitpid(pid, &wait_status, WNOHANG);
        if (ended == pid) {
            if (output_open) copy_available(output_fd, output);
            return true;
        }
        auto now = Clock::now();
        if (now >= deadline) return false;
        auto step = std::min<Clock::duration>(kPollStep, deadline - now);
        auto step_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(step).count()) + 1;
        if (!output_open) {
            std::this_thread::sleep_for(step);
            continue;
        }
        struct pollfd ready = {output_fd, POLLIN, 0};
        if (::poll(&ready, 1, step_ms) > 0) output_open = copy_available(output_fd, output);
    }
}

std::string ending_of(int wait_status) {
    if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) return std::string("signal ") + g_strsignal(WTERMSIG(wait_status));
    return "an unknown ending";
}

int run_hook(const std::string &path, const std::string &name, const HookCall &call,
             std::chrono::milliseconds bound) {
    UniqueFd input = input_of(call);
    int pipe_fds[2];
    if (!input || !g_unix_open_pipe(pipe_fds, FD_CLOEXEC, nullptr))
        return fail(kExitFailure, "hook '%s' not run: %s", name.c_str(), g_strerror(errno));
    UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    g_unix_set_fd_nonblocking(read_end.get(), TRUE, nullptr);

    Strv environment = environment_of(call);
    gchar *argv[] = {const_cast<gchar *>(path.c_str()), nullptr};
    GPid pid = 0;
    GError *raw = nullptr;
    bool spawned = g_spawn_async_with_fds("/", argv, environment.get(), G_SPAWN_DO_NOT_REAP_CHILD, own_process_group,
                                          nullptr, &pid, input.get(), write_end.get(), write_end.get(), &raw);
    Error error(raw);
    write_end.reset();
    if (!spawned) return fail(kExitFailure, "hook '%s' not run: %s", name.c_str(), error->message);
    ::setpgid(pid, pid);  // the child does it too; whichever comes first

    PrefixedOutput output(name);
    int wait_status = 0;
    if (!wait_for(pid, read_end.get(), Clock::now() + bound, output, wait_status)) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
        return fail(kExitFailure, "hook '%s' ran over its %lld ms and was killed", name.c_str(),
                    static_cast<long long>(bound.count()));
    }
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return kExitOk;
    return fail(kExitFailure, "hook '%s' failed: %s", name.c_str(), ending_of(wait_status).c_str());
}

// The hooks of the folder that may run, in name order; reports those skipped.
std::vector<std::string> runnable_hooks(int dir, const std::string &folder) {
    std::vector<std::string> hooks;
    for (const std::string &name : names_in_folder(dir)) {
        struct stat st {};
        if (!is_hook_name(name) || ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            report("warning: hook '%s/%s' skipped: it is a symbolic link", folder.c_str(), name.c_str());
            continue;
        }
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) continue;
        if (!owned_by_root_alone(st)) {
            report("warning: hook '%s/%s' skipped: it is not owned by root, or group or others may write it",
                   folder.c_str(), name.c_str());
            continue;
        }
        hooks.push_back(name);
    }
    std::sort(hooks.begin(), hooks.end());
    return hooks;
}

HookCall told;
bool anything_told = false;

}  // namespace

int run_hooks(const std::string &folder, const HookCall &call, std::chrono::milliseconds bound) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir && errno == ENOENT) return kExitOk;
    if (!dir || ::fstat(dir.get(), &st) != 0) {
        report("warning: no hook runs: cannot open the hooks folder '%s': %s", folder.c_str(), g_strerror(errno));
        return kExitOk;
    }
    if (!owned_by_root_alone(st)) {
        report("warning: no hook runs: the hooks folder '%s' is not owned by root, or group or others may write it",
               folder.c_str());
        return kExitOk;
    }
    int status = kExitOk;
    for (const std::string &name : runnable_hooks(dir.get(), folder)) {
        std::fflush(stdout);  // the hook's output comes after what cert-util said before it
        if (run_hook(folder + "/" + name, name, call, bound) != kExitOk) status = kExitFailure;
    }
    return status;
}

void tell_hooks(const HookCall &call) {
    anything_told = true;
    // A change that two steps tell of (a replaced anchor: by the replace and
    // by the publishing) is one line.
    for (const std::string &line : call.lines)
        if (std::find(told.lines.begin(), told.lines.end(), line) == told.lines.end()) told.lines.push_back(line);
    for (const auto &[name, value] : call.environment) {
        auto same = std::find_if(told.environment.begin(), told.environment.end(),
                                 [&name = name](const auto &known) { return known.first == name; });
        if (same != told.environment.end())
            same->second = value;
        else
            told.environment.emplace_back(name, value);
    }
}

int run_told_hooks() {
    if (!anything_told) return kExitOk;
    anything_told = false;
    return run_hooks(kHooksFolder, told);
}

}  // namespace tool
