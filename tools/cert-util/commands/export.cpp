#include <cerrno>
#include <cstdio>

#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "shown_record.h"

namespace tool {

int run_export(const Arguments &args) {
    ShownRecord shown;
    if (int status = read_shown_record(args[0], shown); status != kExitOk) return status;
    const std::string &pem = shown.record[kPem];
    if (std::fwrite(pem.data(), 1, pem.size(), stdout) != pem.size() || std::fflush(stdout) != 0)
        return fail(kExitFailure, "cannot write the certificate: %s", g_strerror(errno));
    return kExitOk;
}

}  // namespace tool
