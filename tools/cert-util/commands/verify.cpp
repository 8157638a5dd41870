/*
 * Verifies a certificate against the store's anchors and revocation lists. The target is an
 * installed id or a file; its first certificate is the one verified, and the others are offered as
 * intermediates. prepare_verify parses the time into `at` beforehand, and run_verify gathers the
 * inputs, calls verify_chain and prints the chain and the outcome.
 */
#include <cstdio>
#include <cstring>
#include <optional>

#include "anchors.h"
#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "input.h"
#include "installed_lists.h"
#include "output.h"
#include "store_reading.h"

namespace tool {
namespace {

// 1u << 20 is 1048576 bytes, the limit that read_input is given for a file.
constexpr std::size_t kLargestChainFile = 1u << 20;

// What the command line gives.
struct {
    gchar *at = nullptr;
    gboolean require_crl = FALSE;
} options;
// Stays empty when --at is not given, and is passed to verify_chain like that.
std::optional<std::time_t> at;

// "YYYY-MM-DDTHH:MM:SSZ" as a time; nullopt for any other form.
std::optional<std::time_t> parse_time(const char *text) {
    // GLib also accepts other ISO 8601 forms, such as offsets or fractions, so the shape is
    // checked first. "2024-05-01T12:00:00Z" has 20 characters, with T at index 10 and Z at 19. The
    // length is tested first, which keeps the two indexes within the text.
    if (std::strlen(text) != 20 || text[10] != 'T' || text[19] != 'Z') return std::nullopt;
    DateTime time(g_date_time_new_from_iso8601(text, nullptr));
    if (!time) return std::nullopt;
    return static_cast<std::time_t>(g_date_time_to_unix(time.get()));
}

// The certificate to verify, followed by what may complete its chain: an
// installed certificate by id, or the certificates of a file.
int read_target(const std::string &argument, std::vector<Certificate> &target) {
    // Looked up in the listing, which logs nothing for a name that is no id:
    // a file is what verify is given as often as an id.
    forget_library_error();
    // An installed id wins over a file of the same name. An index that cannot be read ends the
    // command, as the argument might be an id.
    Presence entry = look_up_entry(argument);
    if (entry == Presence::unknown) return library_failed("cannot read the index");
    std::string why;
    if (entry == Presence::present) {
        std::vector<StoredRecord> records;
        // Only the PEM field is asked for. An id that is listed but has no record counts as a
        // failure too, and front() below relies on that.
        if (!read_records(argument.c_str(), records, Wanted().set(kPem)) || records.empty())
            return library_failed(("cannot read the record of '" + argument + "'").c_str());
        if (!read_certificates(records.front().record[kPem], target, why))
            return fail(kExitFailure, "the record of '%s' holds no certificate: %s", argument.c_str(), why.c_str());
        return kExitOk;
    }
    if (!g_file_test(argument.c_str(), G_FILE_TEST_EXISTS))
        return fail(kExitUnknownId, "'%s' is neither an installed id nor a file", argument.c_str());
    std::string bytes;
    // A bad file is refused input, kExitRefused, while an unreadable stored record above is
    // kExitFailure.
    if (!read_input(argument.c_str(), kLargestChainFile, bytes, why) || !read_certificates(bytes, target, why))
        return fail(kExitRefused, "'%s': %s", argument.c_str(), why.c_str());
    return kExitOk;
}

}  // namespace

const GOptionEntry verify_options[] = {
    {"at", 0, 0, G_OPTION_ARG_STRING, &options.at, "Verify at this time, YYYY-MM-DDTHH:MM:SSZ", "TIME"},
    {"require-crl", 0, 0, G_OPTION_ARG_NONE, &options.require_crl,
     "Fail a chain in which an issuer has no revocation list", nullptr},
    {},
};

int prepare_verify(const Arguments &) {
    // The assignment within the condition is meant: it stores the time and tests whether there is
    // one.
    if (options.at && !(at = parse_time(options.at)))
        return usage_error("verify", "--at takes YYYY-MM-DDTHH:MM:SSZ, not '%s'", options.at);
    return kExitOk;
}

int run_verify(const Arguments &args) {
    StoreFolders folders;
    std::vector<Certificate> target;
    std::vector<Anchor> anchors;
    std::vector<RevocationList> lists;
    std::string why;
    if (int status = read_target(args[0], target); status != kExitOk) return status;
    if (int status = read_anchors(folders, anchors); status != kExitOk) return status;
    if (!load_installed_lists(folders, lists, why))
        return fail(kExitFailure, "cannot read the revocation lists: %s", why.c_str());
    // These hold borrowed pointers: `target`, `anchors` and `lists` own the objects and must stay
    // unchanged until verify_chain has returned.
    std::vector<X509 *> intermediates, anchor_list;
    for (std::size_t i = 1; i < target.size(); ++i) intermediates.push_back(target[i].get());
    for (const Anchor &anchor : anchors) anchor_list.push_back(anchor.certificate.get());
    RevocationCheck revocation{{}, options.require_crl != FALSE};
    for (const RevocationList &list : lists) revocation.lists.push_back(list.get());

    Verification result = verify_chain(target.front().get(), intermediates, anchor_list, at, revocation);
    // Printed before the outcome, so the chain that was found is seen for a failed verification
    // too.
    for (std::size_t i = 0; i < result.chain.size(); ++i) print_line("%zu: %s", i, result.chain[i].c_str());
    if (!result.verified) {
        print_line("not verified: %s", result.reason.c_str());
        return kExitFailure;
    }
    print_line("verified");
    return kExitOk;
}

}  // namespace tool
