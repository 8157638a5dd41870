#include <algorithm>
#include <cstdio>

#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "shown_record.h"

namespace tool {
namespace {

// PEM text is printable ASCII in lines. The record is written as it is, for
// a pipe or a file, so one that holds anything else (what group "cert" may
// have put into the properties store for a terminal to act on) is not.
bool pem_text(const std::string &text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); });
}

}  // namespace

int run_export(const Arguments &args) {
    ShownRecord shown;
    if (int status = read_shown_record(args[0], shown); status != kExitOk) return status;
    // A failed write is found when the output is finished (output.h).
    const std::string &pem = shown.record[kPem];
    if (!pem_text(pem))
        return fail(kExitFailure,
                    "the record of '%s' holds no PEM text: it holds control characters or bytes "
                    "that are not ASCII",
                    args[0].c_str());
    std::fwrite(pem.data(), 1, pem.size(), stdout);
    return kExitOk;
}

}  // namespace tool
