#include "cert_util.h"
#include "commands/commands.h"
#include "exit_status.h"
#include "options.h"
#include "output.h"

namespace tool {

int run_paths(int argc, char **argv) {
    CommandLine line{"paths", "", "Shows the store layout that the library reports.", nullptr};
    std::vector<std::string> args;
    if (!parse_command_line(line, argc, argv, args)) return kExitRefused;
    if (!args.empty()) return usage_error("paths", "takes no arguments");
    print_fields({
        {"store root", cert_util_get_cert_root_path()},
        {"index", cert_util_get_cert_conf_full()},
        {"properties", cert_util_get_properties_conf_full()},
        {std::string("type ") + cert_util_type_cert(), cert_util_get_cert_conf_path()},
        {std::string("type ") + cert_util_type_ca(), cert_util_get_ca_path()},
        {std::string("type ") + cert_util_type_trusted(), cert_util_get_trusted_path()},
        {"revocation list", cert_util_get_global_crl_path()},
        {"certificate set", cert_util_get_cert_set_conf_full()},
        {"CA install path", cert_util_get_install_ca_certificates_full()},
    });
    return kExitOk;
}

}  // namespace tool
