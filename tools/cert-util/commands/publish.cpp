/*
 * Turns the command line into a publish request and returns what the publishing returns. The
 * prepare step fills the shared request, so it has to come before the run.
 */
#include "commands/commands.h"
#include "exit_status.h"
#include "trust_publishing.h"

namespace tool {
namespace {

// What the command line gives.
struct {
    gchar *bundle = nullptr;
    gchar *dir = nullptr;
    gboolean json = FALSE;
} options;

PublishRequest request;

}  // namespace

const GOptionEntry publish_options[] = {
    {"bundle", 0, 0, G_OPTION_ARG_FILENAME, &options.bundle,
     "This CA file, not the default that 'cert-util paths' shows", "FILE"},
    {"dir", 0, 0, G_OPTION_ARG_FILENAME, &options.dir, "This hashed directory, not the default", "DIR"},
    {"json", 0, 0, G_OPTION_ARG_NONE, &options.json, "What changed, as an object for scripts", nullptr},
    {},
};

int prepare_publish(const Arguments &) {
    // Null means that the option was not given; an empty string, as from --bundle=, is refused
    // before it can replace a default path.
    if ((options.bundle && !*options.bundle) || (options.dir && !*options.dir))
        return usage_error("publish", "--bundle and --dir take a path");
    request.report = true;
    request.json = options.json;
    // Each target is replaced on its own: with --dir alone, the CA file keeps its default.
    if (options.bundle) request.targets.bundle = options.bundle;
    if (options.dir) request.targets.dir = options.dir;
    return kExitOk;
}

int run_publish(const Arguments &) { return publish_trust(request); }

}  // namespace tool
