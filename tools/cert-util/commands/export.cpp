#include <cstdio>

#include "commands/commands.h"
#include "exit_status.h"
#include "shown_record.h"

namespace tool {

int run_export(const Arguments &args) {
    ShownRecord shown;
    if (int status = read_shown_record(args[0], shown); status != kExitOk) return status;
    // A failed write is found when the output is finished (output.h).
    const std::string &pem = shown.record[kPem];
    std::fwrite(pem.data(), 1, pem.size(), stdout);
    return kExitOk;
}

}  // namespace tool
