#include <cstdio>
#include <optional>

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

// The record of `id`, its type and its certificate: one read for the
// removal and for the revocation lists that go with it. nullopt where it
// does not read; the removal then finds out why.
std::optional<Record> record_to_remove(const std::string &id) {
    std::vector<StoredRecord> records;
    bool read = read_records(id.c_str(), records, Wanted().set(kType).set(kPem)) && !records.empty();
    forget_library_error();
    if (!read) return std::nullopt;
    return std::move(records.front().record);
}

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
        std::optional<Record> record = record_to_remove(id);
        int status = release_from_sets(id, options.force);
        if (status == kExitOk) status = remove_certificate(folders, id, record ? &*record : nullptr, path);
        if (status == kExitOk) print_line("removed '%s': %s", id.c_str(), path.c_str());
        // Also after a failure that took the entry out and left the file.
        if (record) {
            int lists = remove_lists_of_removed(folders, id, *record);
            if (status == kExitOk) status = lists;
        }
        if (status != kExitOk && first_failure == kExitOk) first_failure = status;
    }
    return first_failure;
}

}  // namespace tool
