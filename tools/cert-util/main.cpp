// cert-util: installs, inspects, verifies, exports, audits and removes the
// certificates of the device's store.

#include <clocale>
#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>

#include "cert_util.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"

namespace {

struct Command {
    const char *name;
    const char *usage;
    const char *summary;
    int (*run)(int argc, char **argv);
};

constexpr Command kCommands[] = {
    {"install", "install [--type TYPE] ID FILE", "one certificate, PEM or DER (\"-\": standard input)",
     tool::run_install},
    {"import", "import [--type TYPE] PATH...", "every certificate of files and directories", tool::run_import},
    {"list", "list [--type TYPE] [--json]", "the certificates in index order", tool::run_list},
    {"show", "show ID [--json]", "every field of the record, and the file", tool::run_show},
    {"export", "export ID", "the certificate's PEM text", tool::run_export},
    {"remove", "remove ID...", "entry, record and file", tool::run_remove},
    {"check", "check [--days N] [--repair] [--json]", "an audit of the store", tool::run_check},
    {"verify", "verify ID|FILE [--at TIME]", "the chain against the ca and trusted certificates", tool::run_verify},
    {"paths", "paths", "the store layout", tool::run_paths},
};

void print_help(FILE *out) {
    std::fprintf(out,
                 "Usage: cert-util COMMAND [OPTION...] [ARGUMENT...]\n\n"
                 "The certificate store of the device, below %s.\n\nCommands:\n",
                 cert_util_get_cert_root_path());
    for (const Command &command : kCommands) std::fprintf(out, "  %-38s %s\n", command.usage, command.summary);
    std::fprintf(out,
                 "\nTYPE is cert (the default), ca or trusted. 'cert-util COMMAND --help' tells more.\n"
                 "Exit status: 0 done, 1 failed, 2 bad usage or refused input, 3 unknown id,\n"
                 "8 already installed.\n");
}

}  // namespace

int main(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    // Only the first initialisation takes this option. OpenSSL's clean-up
    // at exit would free what the process gives back anyway (1 M of the 43 M
    // instructions of an install); its configuration is still loaded.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    tool::install_log_handler();
    if (argc < 2) {
        print_help(stderr);
        return tool::kExitRefused;
    }
    const char *name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
        print_help(stdout);
        return tool::kExitOk;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("cert-util %s (library %s)\n", CERT_UTIL_TOOL_VERSION, cert_util_version());
        return tool::kExitOk;
    }
    for (const Command &command : kCommands)
        if (std::strcmp(name, command.name) == 0) return command.run(argc - 1, argv + 1);
    tool::fail(tool::kExitRefused, "unknown command '%s'", name);
    std::fprintf(stderr, "Try 'cert-util --help'.\n");
    return tool::kExitRefused;
}
