#include <cstdio>

#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "duplicates.h"
#include "exit_status.h"
#include "input_checks.h"
#include "output.h"
#include "store_changes.h"
#include "store_reading.h"
#include "trust_set.h"

namespace tool {
namespace {

// What the command line gives.
struct {
    gchar *type = nullptr;
} options;

// The certificate to install, read before the lock.
struct Pending {
    std::string id;
    Record record;
    std::string fingerprint;
    std::string subject_hash;  // for the publishing after the install
} pending;

}  // namespace

const GOptionEntry install_options[] = {type_entry(&options.type), {}};

int prepare_install(const Arguments &args) {
    const char *type = parse_type("install", options.type);
    if (!type) return kExitRefused;
    const std::string &id = args[0], &file = args[1];

    Certificate certificate;
    if (int status = read_single_certificate(id, file, "install takes one (import takes several)", certificate);
        status != kExitOk)
        return status;

    pending.id = id;
    std::string why;
    if (!record_of(certificate.get(), type, pending.record, why) || !names_acceptable(pending.record, why))
        return fail(kExitRefused, "refused '%s': %s", file.c_str(), why.c_str());
    pending.fingerprint = fingerprint(certificate.get());
    pending.subject_hash = subject_hash(certificate.get());
    return kExitOk;
}

namespace {

// The id has an entry: the same certificate under it is installed already,
// anything else finds the id in use. Read on this refusal only.
int refuse_taken_id(const std::vector<Entry> &index, const std::string &id) {
    std::vector<StoredRecord> records;
    if (!read_records(nullptr, records, Installed::fields())) return library_failed("cannot read the records");
    if (auto match = Installed(index, records).match(pending.record, pending.fingerprint))
        return refuse_installed(id, match);
    return fail(kExitRefused, "the id '%s' is in use", id.c_str());
}

// The library refused the certificate as installed: says what holds it, or
// takes over the leftover records that do and gives the install one more go.
int after_refusal(const StoreFolder &folder, const std::vector<Entry> &index, const std::string &id,
                  std::string &path) {
    std::vector<StoredRecord> records;
    forget_library_error();
    if (!read_records(nullptr, records, Installed::fields())) return library_failed("cannot read the records");
    Installed installed(index, records);
    if (auto match = installed.match(pending.record, pending.fingerprint)) return refuse_installed(id, match);
    std::vector<std::string> leftovers = installed.leftovers(id, pending.record);
    // A record whose name is no id holds it, and cannot be taken over.
    if (leftovers.empty()) return refuse_installed(id, std::nullopt);
    if (int status = take_over_leftovers(leftovers); status != kExitOk) return status;
    int status = install_certificate(folder, id, pending.record, pending.fingerprint, path);
    if (status == kExitAlreadyInstalled)
        return refuse_installed(id, match_after_refusal(pending.record, pending.fingerprint));
    return status;
}

}  // namespace

int run_install(const Arguments &) {
    const std::string &id = pending.id;
    StoreFolders folders;
    std::string refused;
    if (!folders.changeable(pending.record[kType], refused))
        return fail(kExitFailure, "cannot install '%s': %s", id.c_str(), refused.c_str());
    // Only an index that lists tells whether the id is free. The records are
    // not read before the install: the library's duplicate rule refuses a
    // copy at the first step, before anything is written.
    std::vector<Entry> index;
    forget_library_error();
    if (!read_index(index)) return library_failed("cannot read the index");
    for (const Entry &entry : index)
        if (entry.id == id) return refuse_taken_id(index, id);

    const StoreFolder &folder = *folders.of_type(pending.record[kType]);
    std::string path;
    int status = install_certificate(folder, id, pending.record, pending.fingerprint, path);
    if (status == kExitAlreadyInstalled) status = after_refusal(folder, index, id, path);
    if (status != kExitOk) return status;
    remember_stored_certificate(pending.record[kPem], pending.subject_hash);
    print_line("installed '%s' (%s): %s", id.c_str(), pending.record[kType].c_str(), path.c_str());
    return kExitOk;
}

}  // namespace tool
