#include <cstdio>

#include "certificate_files.h"
#include "commands/commands.h"
#include "exit_status.h"
#include "output.h"
#include "sets.h"
#include "store_changes.h"

namespace tool {
namespace {

// What the command line gives.
struct {
    gboolean force = FALSE;
} options;

}  // namespace

const GOptionEntry remove_options[] = {
    {"force", 'f', 0, G_OPTION_ARG_NONE, &options.force,
     "Also a certificate that sets use: take it out of them, and deploy them again", nullptr},
    {},
};

int run_remove(const Arguments &ids) {
    StoreFolders folders;
    int first_failure = kExitOk;
    for (const std::string &id : ids) {
        std::string path;
        int status = release_from_sets(id, options.force);
        if (status == kExitOk) status = remove_certificate(folders, id, path);
        if (status == kExitOk)
            print_line("removed '%s': %s", id.c_str(), path.c_str());
        else if (first_failure == kExitOk)
            first_failure = status;
    }
    return first_failure;
}

}  // namespace tool
