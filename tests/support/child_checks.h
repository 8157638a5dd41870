// Checks of a failure report that also work in a forked child, where gtest's
// assertions do not reach the parent, and a way to make chosen system calls
// fail in such a child.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

#include "cert_util.h"
#include "log_capture.h"

namespace test {

// Empty when the call reported exactly `message` with `code` and logged it
// as its only warning; otherwise what differed.
inline std::string report_mismatch(const LogCapture &log, std::uint32_t code, const std::string &message) {
    std::ostringstream out;
    if (log.warnings() != std::vector<std::string>{message}) {
        out << "warnings [";
        for (const auto &w : log.warnings()) out << '"' << w << "\" ";
        out << "] want \"" << message << "\"; ";
    }
    if (cert_util_error_code() != code) out << "code " << cert_util_error_code() << " want " << code << "; ";
    if (cert_util_error_msg() != message) out << "recorded \"" << cert_util_error_msg() << "\"; ";
    return out.str();
}

inline std::string result_mismatch(int got, int want) {
    return got == want ? "" : "result " + std::to_string(got) + " want " + std::to_string(want) + "; ";
}

// Exit status of a forked child: gtest's assertions do not reach the parent
// from there, so the child tells stderr what differed and exits 1.
inline int child_result(const std::string &mismatch) {
    if (mismatch.empty()) return 0;
    std::fprintf(stderr, "in child: %s\n", mismatch.c_str());
    return 1;
}

// Makes the listed system calls fail with `err` for the rest of this
// process, without running them. Only for forked children.
inline bool fail_syscalls(const std::vector<long> &numbers, int err) {
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    std::vector<sock_filter> prog = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (long nr : numbers) {
        prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
        prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(err) & 0xffff)));
    }
    prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog fprog{static_cast<unsigned short>(prog.size()), prog.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

// Every call through which the C library changes a mode by path.
inline std::vector<long> path_chmod_calls() {
    return {
#ifdef SYS_chmod
        SYS_chmod,
#endif
        SYS_fchmodat, 452 /* fchmodat2 */};
}

}  // namespace test
