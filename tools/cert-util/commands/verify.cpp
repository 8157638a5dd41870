#include <cstdio>
#include <cstring>
#include <optional>

#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "input.h"
#include "output.h"
#include "store_reading.h"

namespace tool {
namespace {

constexpr std::size_t kLargestChainFile = 1u << 20;

// What the command line gives.
struct {
    gchar *at = nullptr;
} options;
std::optional<std::time_t> at;

// "YYYY-MM-DDTHH:MM:SSZ" as a time; nullopt for any other form.
std::optional<std::time_t> parse_time(const char *text) {
    if (std::strlen(text) != 20 || text[10] != 'T' || text[19] != 'Z') return std::nullopt;
    DateTime time(g_date_time_new_from_iso8601(text, nullptr));
    if (!time) return std::nullopt;
    return static_cast<std::time_t>(g_date_time_to_unix(time.get()));
}

// The certificates of the "ca" and "trusted" types, from their files.
// Returns the exit status.
int read_anchors(std::vector<Certificate> &anchors) {
    StoreFolders folders;
    std::string refused;
    for (const char *type : {cert_util_type_ca(), cert_util_type_trusted()})
        if (!folders.readable(type, refused))
            return fail(kExitFailure, "cannot read the anchors: %s", refused.c_str());
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    // The anchors come from their files; the records give only their types.
    if (!read_index(index) || !read_records(nullptr, records, Wanted().set(kType)))
        return library_failed("cannot read the store");
    RecordsById by_id(records);
    for (const Entry &entry : index) {
        const Record *record = by_id.find(entry.id);
        if (!record) continue;
        const std::string &type = (*record)[kType];
        if (type != cert_util_type_ca() && type != cert_util_type_trusted()) continue;
        std::string path, bytes;
        FileRefusal refused_file;
        if (!certificate_path(type, entry.file, path, refused_file.why) ||
            !folders.of_type(type)->read_certificate(entry.file, kLargestChainFile, bytes, refused_file) ||
            !read_certificates(bytes, anchors, refused_file.why))
            report("warning: '%s' is no trust anchor: %s", entry.id.c_str(), refused_file.why.c_str());
    }
    return kExitOk;
}

// The certificate to verify, followed by what may complete its chain: an
// installed certificate by id, or the certificates of a file.
int read_target(const std::string &argument, std::vector<Certificate> &target) {
    forget_library_error();
    Text file(cert_util_get_file_from_id(argument.c_str()));
    LibraryError unknown = take_library_error();
    std::string why;
    if (file) {
        std::vector<StoredRecord> records;
        if (!read_records(argument.c_str(), records, Wanted().set(kPem)) || records.empty())
            return library_failed(("cannot read the record of '" + argument + "'").c_str());
        if (!read_certificates(records.front().record[kPem], target, why))
            return fail(kExitFailure, "the record of '%s' holds no certificate: %s", argument.c_str(), why.c_str());
        return kExitOk;
    }
    if (!g_file_test(argument.c_str(), G_FILE_TEST_EXISTS))
        return library_failed(unknown, ("'" + argument + "' is neither an installed id nor a file").c_str());
    std::string bytes;
    if (!read_input(argument.c_str(), kLargestChainFile, bytes, why) || !read_certificates(bytes, target, why))
        return fail(kExitRefused, "'%s': %s", argument.c_str(), why.c_str());
    return kExitOk;
}

}  // namespace

const GOptionEntry verify_options[] = {
    {"at", 0, 0, G_OPTION_ARG_STRING, &options.at, "Verify at this time, YYYY-MM-DDTHH:MM:SSZ", "TIME"},
    {},
};

int prepare_verify(const Arguments &) {
    if (options.at && !(at = parse_time(options.at)))
        return usage_error("verify", "--at takes YYYY-MM-DDTHH:MM:SSZ, not '%s'", options.at);
    return kExitOk;
}

int run_verify(const Arguments &args) {
    std::vector<Certificate> target, anchors;
    if (int status = read_target(args[0], target); status != kExitOk) return status;
    if (int status = read_anchors(anchors); status != kExitOk) return status;
    std::vector<X509 *> intermediates, anchor_list;
    for (std::size_t i = 1; i < target.size(); ++i) intermediates.push_back(target[i].get());
    for (const Certificate &anchor : anchors) anchor_list.push_back(anchor.get());

    Verification result = verify_chain(target.front().get(), intermediates, anchor_list, at);
    for (std::size_t i = 0; i < result.chain.size(); ++i) print_line("%zu: %s", i, result.chain[i].c_str());
    if (!result.verified) {
        print_line("not verified: %s", result.reason.c_str());
        return kExitFailure;
    }
    print_line("verified");
    return kExitOk;
}

}  // namespace tool
