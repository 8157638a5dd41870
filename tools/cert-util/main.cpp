// cert-util: installs, inspects, verifies, exports, audits and removes the
// certificates of the device's store.

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <openssl/crypto.h>

#include "cert_util.h"
#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "hooks.h"
#include "output.h"
#include "sets.h"
#include "store_lock.h"
#include "trust_publishing.h"

namespace tool {
namespace {

enum class Lock { none, shared, exclusive };
// Whether a change publishes the trust afterwards, under the same lock: when
// it changed what the trust is made from.
enum class Trust { kept, published };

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
    Trust trust = Trust::kept;
};

// Readers share the lock, so that they never see a change half done; the
// manual's SYNOPSIS is made from the first line of each row (CMake reads
// it), so the rows keep this layout. A name of two words ("crl install") is
// a command of a group: it is matched on the first two words of the command
// line, and the row is as complete as any other.
// clang-format off
constexpr Command kCommands[] = {
    {"install", "[--type TYPE] ID FILE", "one certificate, PEM or DER (\"-\": standard input)",
     2, 2, "needs an ID and a FILE", Lock::exclusive, nullptr,
     "Installs one certificate, PEM or DER, from FILE or from standard input for \"-\".",
     install_options, prepare_install, run_install, Trust::published},
    {"import", "[--type TYPE] PATH...", "every certificate of files and directories",
     1, kAny, "needs at least one PATH", Lock::exclusive, nullptr,
     "Installs every certificate of the files and directories (their .pem, .crt and .der files)\n"
     "under ids made from their names; certificates already installed are skipped.",
     import_options, prepare_import, run_import, Trust::published},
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
    {"remove", "[--force] ID...", "entry, record and file",
     1, kAny, "needs at least one ID", Lock::exclusive, nullptr,
     "Removes certificates: index entry, record and file. A certificate that a set uses is\n"
     "refused, unless --force takes it out of the sets, which are deployed again. Goes on\n"
     "after a failure; the exit status is that of the first failure.",
     remove_options, nullptr, run_remove, Trust::published},
    {"replace", "ID FILE", "a new certificate under an installed id, of its type",
     2, 2, "needs an ID and a FILE", Lock::exclusive, nullptr,
     "Puts the certificate of FILE (\"-\": standard input) in place of the one installed as ID,\n"
     "with the same type and the checks of install. The sets that use ID are deployed again\n"
     "and the hooks are told \"~ID\".",
     nullptr, prepare_replace, run_replace, Trust::published},
    {"set add", "NAME --dir DIR --owner USER --group GROUP [--cert ID] [--chain ID]... [--ca ID]...",
     "makes or changes a certificate set, and deploys it",
     1, 1, "needs one NAME", Lock::exclusive, nullptr,
     "Makes the certificate set NAME, or changes it, and deploys it: the directory DIR below\n"
     "the store root, USER's and GROUP's, with \"cert.pem\" (the certificate ID, then its chain)\n"
     "and \"ca.pem\" (the certificates it trusts).",
     set_add_options, prepare_set_add, run_set_add},
    {"set remove", "NAME", "a set, its deployed files and its directory",
     1, 1, "needs one NAME", Lock::exclusive, nullptr,
     "Removes the set NAME, its deployed files, and its directory with the levels above it\n"
     "that become empty; files that the set did not make stay, and their folder with them.",
     nullptr, nullptr, run_set_remove},
    {"set list", "[--json]", "the sets and their state",
     0, 0, "takes no arguments", Lock::shared, nullptr,
     "Lists the certificate sets: directory, accounts, certificates and whether they are\n"
     "deployed, differ from the store, or are refused.",
     set_list_options, nullptr, run_set_list},
    {"set show", "NAME [--json]", "a set, its files and what differs",
     1, 1, "needs one NAME", Lock::shared, nullptr,
     "Shows the set NAME: its directory, accounts, certificates and files, and what differs\n"
     "from the store or why it is refused.",
     set_show_options, nullptr, run_set_show},
    {"set deploy", "[NAME]", "the sets again, writing only what differs",
     0, 1, "takes at most one NAME", Lock::exclusive, nullptr,
     "Deploys the set NAME, or every set, again; nothing is written where nothing differs.",
     nullptr, nullptr, run_set_deploy},
    {"check", "[--days N] [--repair] [--json]", "an audit of the store",
     0, 0, "takes no arguments", Lock::shared, "repair",
     "Audits the store: entries, records and certificate files that belong together, the key\n"
     "files' owner and mode, leftovers of writes cut short, certificates that have expired\n"
     "or expire soon, the certificate sets and their deployments. Exit status 0 when nothing\n"
     "is found. --repair mends only what two looks seconds apart agree on, and never removes\n"
     "a certificate file: a file that no entry names is reported, and the status stays 1.",
     check_options, prepare_check, run_check, Trust::published},
    {"verify", "ID|FILE [--at TIME] [--require-crl]", "the chain against the ca and trusted certificates",
     1, 1, "needs one ID or FILE", Lock::shared, nullptr,
     "Builds and checks the certificate's chain against the store's \"ca\" and \"trusted\"\n"
     "certificates, every one of them a trust anchor. Certificates after the first in FILE\n"
     "may complete the chain. A certificate whose issuer has an installed revocation list is\n"
     "checked against it. Exit status 0 when it verifies.",
     verify_options, prepare_verify, run_verify},
    {"crl install", "FILE...", "revocation lists of the ca and trusted certificates",
     1, kAny, "needs at least one FILE", Lock::exclusive, nullptr,
     "Installs revocation lists, PEM or DER (\"-\": standard input), each signed by a \"ca\" or\n"
     "\"trusted\" certificate of the store; it replaces the list of the same issuer. A list older\n"
     "than the installed one is refused as a rollback.",
     nullptr, prepare_crl_install, run_crl_install, Trust::published},
    {"crl list", "[--json]", "the installed revocation lists",
     0, 0, "takes no arguments", Lock::shared, nullptr,
     "Lists the installed revocation lists: issuer, the id of the issuing certificate, last and\n"
     "next update, CRL number and the number of revoked serials.",
     crl_list_options, nullptr, run_crl_list},
    {"crl remove", "ID", "the revocation list that the certificate ID issued",
     1, 1, "needs one ID", Lock::exclusive, nullptr,
     "Removes the revocation list that the store's certificate ID issued.",
     nullptr, nullptr, run_crl_remove, Trust::published},
    {"publish", "[--bundle FILE] [--dir DIR] [--json]", "the ca and trusted certificates for TLS clients",
     0, 0, "takes no arguments", Lock::exclusive, nullptr,
     "Publishes the \"ca\" and \"trusted\" certificates, in index order, as a CA file and as an\n"
     "OpenSSL hashed directory, writing only what changed, and runs the hooks when anything did.\n"
     "A certificate whose file does not parse or is not its record's is left out (exit status 1).",
     publish_options, prepare_publish, run_publish},
    {"paths", "", "the store layout",
     0, 0, "takes no arguments", Lock::none, nullptr,
     "Shows the store layout that the library reports, and where the trust is published.",
     nullptr, nullptr, run_paths},
};
// clang-format on

// How many words of the command line, from its first, name the command;
// 0 when they do not. A group's word alone names no command.
int words_naming(const Command &command, int argc, char **argv) {
    std::string name;
    for (int words = 1; words <= argc; ++words) {
        if (words > 1) name += ' ';
        name += argv[words - 1];
        if (name == command.name) return words;
        if (std::strncmp(command.name, name.c_str(), name.size()) != 0 || command.name[name.size()] != ' ') return 0;
    }
    return 0;
}

// Whether the command's name is "GROUP WORD".
bool in_group(const Command &command, const char *group) {
    std::size_t length = std::strlen(group);
    return std::strncmp(command.name, group, length) == 0 && command.name[length] == ' ';
}

bool is_group(const char *word) {
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [word](const Command &command) { return in_group(command, word); });
}

std::string usage_of(const Command &command) { return std::string(command.name) + " " + command.synopsis; }

// The usage lines of every command, or of a group's commands, with their
// summaries in one column; a summary whose usage is wider than the column
// goes below it.
void print_commands(FILE *out, const char *group) {
    constexpr int kUsageWidth = 38;
    for (const Command &command : kCommands) {
        if (group && !in_group(command, group)) continue;
        std::string usage = usage_of(command);
        if (static_cast<int>(usage.size()) > kUsageWidth)
            std::fprintf(out, "  %s\n  %-*s  %s\n", usage.c_str(), kUsageWidth, "", command.summary);
        else
            std::fprintf(out, "  %-*s  %s\n", kUsageWidth, usage.c_str(), command.summary);
    }
}

// "cert-util GROUP" and "cert-util GROUP WORD" where WORD names none of
// the group's commands; "cert-util GROUP --help" lists them.
int group_without_command(const char *group, int argc, char **argv) {
    bool help = argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (!help) {
        if (argc > 1)
            fail(kExitRefused, "unknown command '%s %s'", group, argv[1]);
        else
            fail(kExitRefused, "'%s' needs a command", group);
    }
    FILE *out = help ? stdout : stderr;
    std::fprintf(out, "Usage: cert-util %s COMMAND [OPTION...] [ARGUMENT...]\n\nCommands:\n", group);
    print_commands(out, group);
    return help ? kExitOk : kExitRefused;
}

void print_help(FILE *out) {
    std::fprintf(out,
                 "Usage: cert-util COMMAND [OPTION...] [ARGUMENT...]\n\n"
                 "The certificate store of the device, below %s.\n\nCommands:\n",
                 cert_util_get_cert_root_path());
    print_commands(out, nullptr);
    std::fprintf(out,
                 "\nTYPE is cert (the default), ca or trusted. 'cert-util COMMAND --help' tells more.\n"
                 "Exit status: 0 done, 1 failed, 2 bad usage or refused input, 3 unknown id or set,\n"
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

gboolean no_publish = FALSE;
const GOptionEntry kPublishingEntries[] = {
    {"no-publish", 0, 0, G_OPTION_ARG_NONE, &no_publish,
     "After a change, leave the published trust as it is ('cert-util publish' later)", nullptr},
    {},
};

// The first failure's status wins.
int first_failure(int status, int later) { return status != kExitOk ? status : later; }

// Runs the command under its lock; a change publishes before the lock goes.
int run_locked(const Command &command, const Arguments &args) {
    Lock mode = lock_of(command);
    std::optional<StoreLock> lock;
    if (mode != Lock::none) {
        lock.emplace(mode == Lock::shared ? StoreLock::Mode::shared : StoreLock::Mode::exclusive);
        if (!lock->held()) return kExitFailure;
    }
    // The library reads a key file through a link and waits on a FIFO, so no
    // command hands it one that is not a regular file of one name; check
    // looks at them itself, to report such a file.
    if (mode != Lock::none && command.run != run_check)
        if (int status = key_files_status("cannot use the store"); status != kExitOk) return status;
    bool publishes = command.trust == Trust::published && mode == Lock::exclusive && !no_publish;
    // A command that changed nothing, a refused one say, leaves everything as it was.
    std::string before = publishes ? trust_sources_stamp() : "";
    int status = command.run(args);
    // The sets that use a certificate that the command changed follow it.
    if (mode == Lock::exclusive) status = first_failure(status, deploy_noted_sets());
    if (publishes && trust_sources_stamp() != before) status = first_failure(status, publish_trust());
    return status;
}

int dispatch(const Command &command, int argc, char **argv) {
    Arguments args;
    const GOptionEntry *shared = command.trust == Trust::published ? kPublishingEntries : nullptr;
    switch (parse_command_line(command.name, command.synopsis, command.description, command.options, argc, argv,
                               args, shared)) {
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
    int status = run_locked(command, args);
    // Hooks run once the lock is released: one may call cert-util.
    return first_failure(status, run_told_hooks());
}

}  // namespace
}  // namespace tool

int main(int argc, char **argv) {
    using namespace tool;
    std::setlocale(LC_ALL, "");
    // Only the first initialisation takes this option. OpenSSL's clean-up
    // at exit would free what the process gives back anyway (1 M of the 43 M
    // instructions of an install); its configuration is still loaded.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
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
    // The command's last word stands for the program's name in what dispatch() parses.
    for (const Command &command : kCommands)
        if (int words = words_naming(command, argc - 1, argv + 1))
            return finish_output(dispatch(command, argc - words, argv + words));
    if (is_group(name)) return finish_output(group_without_command(name, argc - 1, argv + 1));
    fail(kExitRefused, "unknown command '%s'", name);
    std::fprintf(stderr, "Try 'cert-util --help'.\n");
    return kExitRefused;
}
