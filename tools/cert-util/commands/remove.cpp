#include <cstdio>

#include "commands/commands.h"
#include "exit_status.h"
#include "options.h"
#include "store.h"

namespace tool {

int run_remove(int argc, char **argv) {
    CommandLine line{"remove", "ID...",
                     "Removes certificates: index entry, record and file. Goes on after a failure;\n"
                     "the exit status is that of the first failure.",
                     nullptr};
    std::vector<std::string> ids;
    if (!parse_command_line(line, argc, argv, ids)) return kExitRefused;
    if (ids.empty()) return usage_error("remove", "needs at least one ID");
    int first_failure = kExitOk;
    for (const std::string &id : ids) {
        std::string path;
        int status = remove_certificate(id, path);
        if (status == kExitOk)
            std::printf("removed '%s': %s\n", id.c_str(), path.c_str());
        else if (first_failure == kExitOk)
            first_failure = status;
    }
    return first_failure;
}

}  // namespace tool
