#include <cerrno>
#include <cstdio>

#include "cert_util.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "options.h"
#include "ownership.h"
#include "shown_record.h"
#include "store.h"

namespace tool {

int run_export(int argc, char **argv) {
    CommandLine line{"export", "ID", "Writes the certificate's PEM text to standard output.", nullptr};
    std::vector<std::string> args;
    if (!parse_command_line(line, argc, argv, args)) return kExitRefused;
    if (args.size() != 1) return usage_error("export", "needs one ID");
    ShownRecord shown;
    if (int status = read_shown_record(args[0], shown); status != kExitOk) return status;
    const std::string &pem = shown.record[kPem];
    if (std::fwrite(pem.data(), 1, pem.size(), stdout) != pem.size() || std::fflush(stdout) != 0)
        return fail(kExitFailure, "cannot write the certificate: %s", g_strerror(errno));
    return kExitOk;
}

}  // namespace tool
