#include <cstdio>

#include "cert_util.h"
#include "certificate.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "input.h"
#include "options.h"
#include "ownership.h"
#include "store.h"
#include "store_lock.h"

namespace tool {

int run_install(int argc, char **argv) {
    gchar *type_option = nullptr;
    const GOptionEntry entries[] = {
        type_entry(&type_option),
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    CommandLine line{"install", "ID FILE",
                     "Installs one certificate, PEM or DER, from FILE or from standard input for \"-\".", entries};
    std::vector<std::string> args;
    bool parsed = parse_command_line(line, argc, argv, args);
    Text type_name(type_option);
    if (!parsed) return kExitRefused;
    if (args.size() != 2) return usage_error("install", "needs an ID and a FILE");
    const char *type = parse_type("install", type_name.get());
    if (!type) return kExitRefused;
    const std::string &id = args[0];

    std::string why;
    if (!id_acceptable(id, why)) return fail(kExitRefused, "refused id '%s': %s", id.c_str(), why.c_str());
    std::string bytes;
    if (!read_input(args[1].c_str(), static_cast<std::size_t>(cert_util_max_upload_sz()), bytes, why))
        return fail(kExitRefused, "%s", why.c_str());
    std::vector<Certificate> certificates;
    if (!read_certificates(bytes, certificates, why))
        return fail(kExitRefused, "'%s': %s", args[1].c_str(), why.c_str());
    if (certificates.size() != 1)
        return fail(kExitRefused, "'%s' holds %zu certificates; install takes one (import takes several)",
                    args[1].c_str(), certificates.size());

    Record record;
    if (!record_of(certificates[0].get(), type, record, why) || !names_acceptable(record, why))
        return fail(kExitRefused, "refused '%s': %s", args[1].c_str(), why.c_str());

    StoreLock lock(StoreLock::Mode::exclusive);
    if (!lock.held()) return kExitFailure;
    // Before any step, and before the id's check: the same certificate under
    // its own id again is installed already, not an id in use.
    std::vector<StoredRecord> records;
    forget_library_error();
    if (!read_records(nullptr, records, Installed::fields())) return library_failed("cannot read the records");
    Installed installed(records);
    if (const std::string *installed_id = installed.id_of(record)) return refuse_installed(id, *installed_id);
    if (has_entry(id)) return fail(kExitRefused, "the id '%s' is in use", id.c_str());
    std::string path;
    int status = install_certificate(id, record, fingerprint(certificates[0].get()), path);
    if (status == kExitOk) std::printf("installed '%s' (%s): %s\n", id.c_str(), type, path.c_str());
    return status;
}

}  // namespace tool
