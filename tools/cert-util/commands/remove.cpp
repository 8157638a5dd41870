#include <cstdio>

#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "installed_lists.h"
#include "output.h"
#include "sets.h"
#include "store_changes.h"
#include "store_reading.h"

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
        Certificate issuer = anchor_certificate(id);  // its revocation lists go with it
        int status = release_from_sets(id, options.force);
        if (status == kExitOk) status = remove_certificate(folders, id, path);
        if (status == kExitOk) print_line("removed '%s': %s", id.c_str(), path.c_str());
        // Also after a failure that took the entry out and left the file.
        if (issuer && look_up_entry(id) == Presence::absent) {
            int lists = remove_lists_of_removed(folders, id, issuer.get());
            if (status == kExitOk) status = lists;
        }
        if (status != kExitOk && first_failure == kExitOk) first_failure = status;
    }
    return first_failure;
}

}  // namespace tool
