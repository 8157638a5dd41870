#include "options.h"

#include <cstdarg>
#include <cstdio>

#include "cert_util.h"
#include "certificate_files.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"

namespace tool {
namespace {

gboolean verbose = FALSE;
gboolean help = FALSE;

// GOption's own --help would print and exit, past the check that the help
// was written.
const GOptionEntry kCommonEntries[] = {
    {"help", 'h', 0, G_OPTION_ARG_NONE, &help, "Show this help", nullptr},
    {"verbose", 'v', 0, G_OPTION_ARG_NONE, &verbose, "Show what the library logs", nullptr},
    {},
};

void print_usage_hint(const char *command) { std::fprintf(stderr, "Try 'cert-util %s --help'.\n", command); }

}  // namespace

Parsed parse_command_line(const char *command, const char *synopsis, const char *description,
                          const GOptionEntry *entries, int argc, char **argv, Arguments &args,
                          const GOptionEntry *shared) {
    Text program(g_strdup_printf("cert-util %s", command));
    g_set_prgname(program.get());
    OptionContext context(g_option_context_new(synopsis));
    g_option_context_set_summary(context.get(), description);
    g_option_context_set_help_enabled(context.get(), FALSE);
    if (entries) g_option_context_add_main_entries(context.get(), entries, nullptr);
    if (shared) g_option_context_add_main_entries(context.get(), shared, nullptr);
    g_option_context_add_main_entries(context.get(), kCommonEntries, nullptr);
    // The positional arguments, and everything after "--" (an id "-x"), as
    // the bytes given: a string argument would be converted from the
    // locale's character set, which refuses every non-ASCII id and file name
    // under LC_ALL=C, and ids already stored that are not UTF-8 everywhere.
    gchar **remaining = nullptr;
    const GOptionEntry positional[] = {
        {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &remaining, nullptr, nullptr},
        {},
    };
    g_option_context_add_main_entries(context.get(), positional, nullptr);

    GError *raw = nullptr;
    bool parsed = g_option_context_parse(context.get(), &argc, &argv, &raw);
    Error error(raw);
    Strv left(remaining);
    if (!parsed) {
        usage_error(command, "%s", error->message);
        return Parsed::refused;
    }
    if (help) {
        Text text(g_option_context_get_help(context.get(), TRUE, nullptr));
        std::fputs(text.get(), stdout);
        return Parsed::help_shown;
    }
    set_verbose(verbose);
    args.clear();
    for (gchar **arg = left.get(); arg && *arg; ++arg) args.emplace_back(*arg);
    return Parsed::arguments;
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
