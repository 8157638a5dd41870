// cert-util: installs, inspects, verifies, exports, audits and removes the
// certificates of the device's store.

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cert_util.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "output.h"
#include "store_lock.h"

namespace tool {
namespace {

enum class Lock { none, shared, exclusive };

constexpr std::size_t kAny = SIZE_MAX;

struct Command {
    const char *name;
    const char *synopsis;  // after "cert-util NAME"; also the manual's SYNOPSIS
    const char *summary;   // its line in "cert-util --help"
    std::size_t min_args, max_args;
    const char *count_error;  // the usage error for another number of arguments
    Lock lock;
    // The option that makes the command change the store, and so take the
    // lock exclusively; nullptr when `lock` always holds.
    const char *exclusive_option;
    const char *description;  // the first paragraph of "cert-util NAME --help"
    const GOptionEntry *options;
    int (*prepare)(const Arguments &);  // before the lock, or nullptr
    int (*run)(const Arguments &);
};

// Readers share the lock, so that they never see a change half done; the
// manual's SYNOPSIS is made from the first line of each row (CMake reads
// it), so the rows keep this layout.
// clang-format off
constexpr Command kCommands[] = {
    {"install", "[--type TYPE] ID FILE", "one certificate, PEM or DER (\"-\": standard input)",
     2, 2, "needs an ID and a FILE", Lock::exclusive, nullptr,
     "Installs one certificate, PEM or DER, from FILE or from standard input for \"-\".",
     install_options, prepare_install, run_install},
    {"import", "[--type TYPE] PATH...", "every certificate of files and directories",
     1, kAny, "needs at least one PATH", Lock::exclusive, nullptr,
     "Installs every certificate of the files and directories (their .pem, .crt and .der files)\n"
     "under ids made from their names; certificates already installed are skipped.",
     import_options, prepare_import, run_import},
    {"list", "[--type TYPE] [--json]", "the certificates in index order",
     0, 0, "takes no arguments", Lock::shared, nullptr,
     "Lists the certificates in index order.",
     list_options, prepare_list, run_list},
    {"show", "ID [--json]", "every field of the record, and the file",
     1, 1, "needs one ID", Lock::shared, nullptr,
     "Shows every field of a certificate's record, and its file.",
     show_options, nullptr, run_show},
    {"export", "ID", "the certificate's PEM text",
     1, 1, "needs one ID", Lock::shared, nullptr,
     "Writes the certificate's PEM text to standard output.",
     nullptr, nullptr, run_export},
    {"remove", "ID...", "entry, record and file",
     1, kAny, "needs at least one ID", Lock::exclusive, nullptr,
     "Removes certificates: index entry, record and file. Goes on after a failure;\n"
     "the exit status is that of the first failure.",
     nullptr, nullptr, run_remove},
    {"check", "[--days N] [--repair] [--json]", "an audit of the store",
     0, 0, "takes no arguments", Lock::shared, "repair",
     "Audits the store: entries, records and certificate files that belong together, the key\n"
     "files' owner and mode, leftovers of writes cut short, certificates that have expired\n"
     "or expire soon. Exit status 0 when nothing is found. --repair mends only what two\n"
     "looks seconds apart agree on, and never removes a certificate file: a file that no\n"
     "entry names is reported, and the status stays 1.",
     check_options, prepare_check, run_check},
    {"verify", "ID|FILE [--at TIME]", "the chain against the ca and trusted certificates",
     1, 1, "needs one ID or FILE", Lock::shared, nullptr,
     "Builds and checks the certificate's chain against the store's \"ca\" and \"trusted\"\n"
     "certificates, every one of them a trust anchor. Certificates after the first in FILE\n"
     "may complete the chain. Exit status 0 when it verifies.",
     verify_options, prepare_verify, run_verify},
    {"paths", "", "the store layout",
     0, 0, "takes no arguments", Lock::none, nullptr,
     "Shows the store layout that the library reports.",
     nullptr, nullptr, run_paths},
};
// clang-format on

void print_help(FILE *out) {
    std::fprintf(out,
                 "Usage: cert-util COMMAND [OPTION...] [ARGUMENT...]\n\n"
                 "The certificate store of the device, below %s.\n\nCommands:\n",
                 cert_util_get_cert_root_path());
    for (const Command &command : kCommands) {
        std::string usage = std::string(command.name) + " " + command.synopsis;
        std::fprintf(out, "  %-38s %s\n", usage.c_str(), command.summary);
    }
    std::fprintf(out,
                 "\nTYPE is cert (the default), ca or trusted. 'cert-util COMMAND --help' tells more.\n"
                 "Exit status: 0 done, 1 failed, 2 bad usage or refused input, 3 unknown id,\n"
                 "8 already installed.\n");
}

// Whether the option `name` among the entries is set; it is a flag.
bool flag_set(const GOptionEntry *entries, const char *name) {
    for (const GOptionEntry *entry = entries; entry && entry->long_name; ++entry)
        if (std::strcmp(entry->long_name, name) == 0) return *static_cast<const gboolean *>(entry->arg_data);
    return false;
}

Lock lock_of(const Command &command) {
    if (command.exclusive_option && flag_set(command.options, command.exclusive_option)) return Lock::exclusive;
    return command.lock;
}

int dispatch(const Command &command, int argc, char **argv) {
    Arguments args;
    switch (
        parse_command_line(command.name, command.synopsis, command.description, command.options, argc, argv, args)) {
    case Parsed::arguments:
        break;
    case Parsed::help_shown:
        return kExitOk;
    case Parsed::refused:
        return kExitRefused;
    }
    if (args.size() < command.min_args || args.size() > command.max_args)
        return usage_error(command.name, "%s", command.count_error);
    if (command.prepare)
        if (int status = command.prepare(args); status != kExitOk) return status;

    std::optional<StoreLock> lock;
    if (Lock mode = lock_of(command); mode != Lock::none) {
        lock.emplace(mode == Lock::shared ? StoreLock::Mode::shared : StoreLock::Mode::exclusive);
        if (!lock->held()) return kExitFailure;
    }
    return command.run(args);
}

}  // namespace
}  // namespace tool

int main(int argc, char **argv) {
    using namespace tool;
    std::setlocale(LC_ALL, "");
    install_log_handler();
    if (argc < 2) {
        print_help(stderr);
        return kExitRefused;
    }
    const char *name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
        print_help(stdout);
        return finish_output(kExitOk);
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("cert-util %s (library %s)\n", CERT_UTIL_TOOL_VERSION, cert_util_version());
        return finish_output(kExitOk);
    }
    for (const Command &command : kCommands)
        if (std::strcmp(name, command.name) == 0) return finish_output(dispatch(command, argc - 1, argv + 1));
    fail(kExitRefused, "unknown command '%s'", name);
    std::fprintf(stderr, "Try 'cert-util --help'.\n");
    return kExitRefused;
}
