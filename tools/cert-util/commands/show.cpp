#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "options.h"
#include "output.h"
#include "ownership.h"
#include "shown_record.h"
#include "store.h"

namespace tool {

int run_show(int argc, char **argv) {
    gboolean json = FALSE;
    const GOptionEntry entries[] = {
        {"json", 0, 0, G_OPTION_ARG_NONE, &json, "An object for scripts", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    CommandLine line{"show", "ID", "Shows every field of a certificate's record, and its file.", entries};
    std::vector<std::string> args;
    if (!parse_command_line(line, argc, argv, args)) return kExitRefused;
    if (args.size() != 1) return usage_error("show", "needs one ID");

    ShownRecord shown;
    if (int status = read_shown_record(args[0], shown); status != kExitOk) return status;
    std::string path, why;
    int status = kExitOk;
    if (!certificate_path(shown.record[kType], shown.file, path, why))
        status = fail(kExitFailure, "'%s' is shown without its file: %s", args[0].c_str(), why.c_str());
    Fields fields = {{"id", args[0]}, {"file", path}};
    for (std::size_t k = 0; k < kRecordKeys.size(); ++k) fields.emplace_back(kRecordKeys[k], shown.record[k]);
    if (json)
        print_json(json_object(fields));
    else
        print_fields(fields);
    return status;
}

}  // namespace tool
