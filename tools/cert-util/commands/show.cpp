/*
 * Prints one installed certificate's record with the path of its file, as fields or as a JSON
 * object.
 */
#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "json_output.h"
#include "output.h"
#include "shown_record.h"

namespace tool {
namespace {

// What the command line gives.
struct {
    gboolean json = FALSE;
} options;

}  // namespace

const GOptionEntry show_options[] = {
    {"json", 0, 0, G_OPTION_ARG_NONE, &options.json, "An object for scripts", nullptr},
    {},
};

int run_show(const Arguments &args) {
    const std::string &id = args[0];
    ShownRecord shown;
    // The status is returned with no further message.
    if (int status = read_shown_record(id, shown); status != kExitOk) return status;
    std::string path, why;
    // A path that cannot be worked out is reported but does not stop the output: the record is
    // still printed, and the status tells of the failure at the end.
    int status = kExitOk;
    if (!certificate_path(shown.record[kType], shown.file, path, why))
        status = fail(kExitFailure, "'%s' is shown without its file: %s", id.c_str(), why.c_str());
    Fields fields = {{"id", id}, {"file", path}};
    for (std::size_t k = 0; k < kRecordSize; ++k) fields.emplace_back(kRecordKeys[k], shown.record[k]);
    if (options.json)
        print_json(json_object(fields));
    else
        print_fields(fields);
    return status;
}

}  // namespace tool
