#include <algorithm>
#include <cstdio>

#include "cert_util.h"
#include "certificate.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "duplicates.h"
#include "exit_status.h"
#include "hooks.h"
#include "input_checks.h"
#include "line_escape.h"
#include "output.h"
#include "store_changes.h"
#include "store_reading.h"

namespace tool {
namespace {

// The certificate to put in place, read before the lock; its record waits
// for the type of the one it replaces.
struct Pending {
    std::string id;
    Certificate certificate;
    std::string fingerprint;
} pending;

// The entries and records of every certificate but `id`: the duplicate rule
// compares the new certificate with those alone.
Installed others_than(const std::string &id, const std::vector<Entry> &index,
                      const std::vector<StoredRecord> &records) {
    std::vector<Entry> other_entries;
    std::vector<StoredRecord> other_records;
    for (const Entry &entry : index)
        if (entry.id != id) other_entries.push_back(entry);
    for (const StoredRecord &stored : records)
        if (stored.id != id) other_records.push_back(stored);
    return Installed(other_entries, other_records);
}

}  // namespace

int prepare_replace(const Arguments &args) {
    const std::string &id = args[0], &file = args[1];
    Certificate certificate;
    if (int status = read_single_certificate(id, file, "replace takes one", certificate); status != kExitOk)
        return status;
    pending.id = id;
    pending.fingerprint = fingerprint(certificate.get());
    pending.certificate = std::move(certificate);
    return kExitOk;
}

int run_replace(const Arguments &args) {
    const std::string &id = pending.id, &file = args[1];
    StoreFolders folders;
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    if (!read_index(index)) return library_failed("cannot read the index");
    if (!read_records(nullptr, records, Installed::fields().set(kType)))
        return library_failed("cannot read the records");
    auto entry = std::find_if(index.begin(), index.end(), [&id](const Entry &e) { return e.id == id; });
    if (entry == index.end()) return fail(kExitUnknownId, "'%s' is not installed", id.c_str());
    // Whole, to be stored again should a later step fail.
    std::vector<StoredRecord> own;
    if (!read_records(id.c_str(), own) || own.empty())
        return library_failed(("cannot read the record of '" + id + "'; 'cert-util check' tells more").c_str());
    const Record *old_record = &own.front().record;

    // The same type as the certificate that it replaces, and the checks of an install.
    const std::string &type = (*old_record)[kType];
    Record record;
    std::string why;
    if (!record_of(pending.certificate.get(), type.c_str(), record, why) || !names_acceptable(record, why))
        return fail(kExitRefused, "refused '%s': %s", file.c_str(), why.c_str());
    if (fingerprint_of_pem((*old_record)[kPem]) == pending.fingerprint) {
        print_line("'%s' holds this certificate already", id.c_str());
        return kExitOk;
    }
    Installed others = others_than(id, index, records);
    if (auto match = others.match(record, pending.fingerprint))
        return fail(kExitAlreadyInstalled, "cannot put it in place of '%s': %s", id.c_str(),
                    installed_as(match).c_str());
    if (identity_of(record) == identity_of(*old_record))
        return fail(kExitAlreadyInstalled,
                    "cannot put it in place of '%s': it has the serial number and issuer of the certificate that it "
                    "replaces, which the store takes for the same certificate (a renewed certificate has a new "
                    "serial number)",
                    id.c_str());
    std::string refused, old_path;
    if (!folders.changeable(type, refused))
        return fail(kExitFailure, "cannot replace '%s': %s", id.c_str(), refused.c_str());
    if (!certificate_path(type, entry->file, old_path, why))
        return fail(kExitFailure, "cannot replace '%s': %s; 'cert-util check' tells more", id.c_str(), why.c_str());
    if (int status = take_over_leftovers(others.leftovers_like(record)); status != kExitOk) return status;

    std::string path;
    int status = replace_certificate(*folders.of_type(type), id, entry->file, *old_record, record,
                                     pending.fingerprint, path);
    if (status == kExitAlreadyInstalled)
        return fail(status, "cannot put it in place of '%s': %s", id.c_str(),
                    installed_as(match_after_refusal(record, pending.fingerprint)).c_str());
    if (status != kExitOk) return status;
    print_line("replaced '%s' (%s): %s", id.c_str(), type.c_str(), path.c_str());
    tell_hooks({{"~" + escape_for_line(id)}, {}});
    return kExitOk;
}

}  // namespace tool
