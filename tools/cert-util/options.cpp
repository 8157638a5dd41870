#include "options.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cert_util.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "ownership.h"
#include "store.h"

namespace tool {
namespace {

gboolean verbose = FALSE;

const GOptionEntry kCommonEntries[] = {
    {"verbose", 'v', 0, G_OPTION_ARG_NONE, &verbose, "Show what the library logs", nullptr},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

void print_usage_hint(const char *command) { std::fprintf(stderr, "Try 'cert-util %s --help'.\n", command); }

}  // namespace

bool parse_command_line(const CommandLine &line, int argc, char **argv, std::vector<std::string> &args) {
    Text program(g_strdup_printf("cert-util %s", line.command));
    g_set_prgname(program.get());
    OptionContext context(g_option_context_new(line.parameters));
    g_option_context_set_summary(context.get(), line.summary);
    if (line.entries) g_option_context_add_main_entries(context.get(), line.entries, nullptr);
    g_option_context_add_main_entries(context.get(), kCommonEntries, nullptr);

    Strv copy(g_new0(gchar *, argc + 1));
    for (int i = 0; i < argc; ++i) copy.get()[i] = g_strdup(argv[i]);
    gchar **strv = copy.release();
    GError *raw = nullptr;
    bool parsed = g_option_context_parse_strv(context.get(), &strv, &raw);
    copy.reset(strv);
    Error error(raw);
    if (!parsed) {
        usage_error(line.command, "%s", error->message);
        return false;
    }
    set_verbose(verbose);
    args.clear();
    // GLib leaves the "--" that ends the options in place when a later
    // argument starts with "-" (as the id "-x" in "remove -- -x"); it is
    // always the first "--" left, and no argument.
    bool end_of_options_dropped = false;
    for (gchar **arg = copy.get() + 1; *arg; ++arg) {
        if (!end_of_options_dropped && std::strcmp(*arg, "--") == 0) {
            end_of_options_dropped = true;
            continue;
        }
        args.emplace_back(*arg);
    }
    return true;
}

int usage_error(const char *command, const char *format, ...) {
    va_list list;
    va_start(list, format);
    Text message(g_strdup_vprintf(format, list));
    va_end(list);
    fail(kExitRefused, "%s: %s", command, message.get());
    print_usage_hint(command);
    return kExitRefused;
}

GOptionEntry type_entry(gchar **value) {
    return {"type", 't', 0, G_OPTION_ARG_STRING, value, "Certificate type: cert (default), ca or trusted", "TYPE"};
}

const char *parse_type(const char *command, const char *value) {
    if (!value) return cert_util_type_cert();
    for (const CertificateType &type : certificate_types())
        if (g_strcmp0(value, type.name) == 0) return type.name;
    usage_error(command, "unknown certificate type '%s' (cert, ca or trusted)", value);
    return nullptr;
}

}  // namespace tool
