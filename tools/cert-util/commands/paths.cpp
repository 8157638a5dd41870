#include "cert_util.h"
#include "commands/commands.h"
#include "exit_status.h"
#include "options.h"
#include "output.h"
#include "store.h"

namespace tool {

int run_paths(int argc, char **argv) {
    CommandLine line{"paths", "", "Shows the store layout that the library reports.", nullptr};
    std::vector<std::string> args;
    if (!parse_command_line(line, argc, argv, args)) return kExitRefused;
    if (!args.empty()) return usage_error("paths", "takes no arguments");
    Fields fields = {
        {"store root", cert_util_get_cert_root_path()},
        {"index", cert_util_get_cert_conf_full()},
        {"properties", cert_util_get_properties_conf_full()},
    };
    for (const CertificateType &type : certificate_types())
        fields.emplace_back(std::string("type ") + type.name, type.directory);
    fields.insert(fields.end(), {
                                    {"revocation list", cert_util_get_global_crl_path()},
                                    {"certificate set", cert_util_get_cert_set_conf_full()},
                                    {"CA install path", cert_util_get_install_ca_certificates_full()},
                                });
    print_fields(fields);
    return kExitOk;
}

}  // namespace tool
