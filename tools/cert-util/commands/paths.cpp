/*
 * Prints the locations that the tool works with as labelled fields: those of the store, one
 * directory per certificate type, the default publishing targets and the hooks folder. It only
 * gathers the paths and does not look whether anything exists there.
 */
#include "cert_util.h"
#include "certificate_files.h"
#include "commands/commands.h"
#include "exit_status.h"
#include "hooks.h"
#include "output.h"
#include "trust_publishing.h"

namespace tool {

int run_paths(const Arguments &) {
    // The defaults only: a publish given --bundle or --dir uses other paths than those shown.
    TrustTargets trust = default_trust_targets();
    Fields fields = {
        {"store root", cert_util_get_cert_root_path()},
        {"index", cert_util_get_cert_conf_full()},
        {"properties", cert_util_get_properties_conf_full()},
    };
    for (const CertificateType &type : certificate_types())
        fields.emplace_back(std::string("type ") + type.name, type.directory);
    // Appended after the loop, which keeps the type directories between the store files and the
    // rest.
    fields.insert(fields.end(), {
                                    {"revocation list", cert_util_get_global_crl_path()},
                                    {"certificate set", cert_util_get_cert_set_conf_full()},
                                    {"CA install path", cert_util_get_install_ca_certificates_full()},
                                    {"published CA file", trust.bundle},
                                    {"published hashed directory", trust.dir},
                                    {"hooks", kHooksFolder},
                                });
    print_fields(fields);
    return kExitOk;
}

}  // namespace tool
