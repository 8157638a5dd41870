// The hooks: the programs of a root-owned folder that are told, on standard
// input, what a command changed.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace tool {

inline constexpr char kHooksFolder[] = "/etc/cert-util/hooks.d";
inline constexpr std::chrono::milliseconds kHookTimeBound = std::chrono::seconds(30);

struct HookCall {
    std::vector<std::string> lines;                                // standard input, one line each
    std::vector<std::pair<std::string, std::string>> environment;  // added to cert-util's own
};

// Runs every hook of `folder` in name order, one after the other, each with
// the call's lines on standard input and its environment, and copies what a
// hook prints to standard error, each line prefixed with its name. A hook is
// an executable regular file whose name holds only letters, digits, "_" and
// "-"; it runs only when it and the folder are owned by root and writable by
// neither group nor others, and is skipped with a warning otherwise. One
// that fails, or that has not ended within `bound` (its process group is
// then killed), is reported; the others still run. Returns the exit status:
// 1 when a hook failed or ran over.
int run_hooks(const std::string &folder, const HookCall &call, std::chrono::milliseconds bound = kHookTimeBound);

// What a command changed, gathered for the hooks while it holds the store
// lock: the lines are added to those told before (a line told already is not
// repeated), the environment's values replace earlier ones.
void tell_hooks(const HookCall &call);

// Runs the hooks of kHooksFolder once, with all that was told, when anything
// was; called after the store lock is released, so that a hook may run
// cert-util itself. Returns the exit status.
int run_told_hooks();

}  // namespace tool
