#include <cstdio>

#include "certificate_files.h"
#include "commands/commands.h"
#include "exit_status.h"
#include "store_changes.h"

namespace tool {

int run_remove(const Arguments &ids) {
    StoreFolders folders;
    int first_failure = kExitOk;
    for (const std::string &id : ids) {
        std::string path;
        int status = remove_certificate(folders, id, path);
        if (status == kExitOk)
            std::printf("removed '%s': %s\n", id.c_str(), path.c_str());
        else if (first_failure == kExitOk)
            first_failure = status;
    }
    return first_failure;
}

}  // namespace tool
