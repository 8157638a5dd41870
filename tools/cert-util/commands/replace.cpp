#include <algorithm>
#include <cstdio>
#include <optional>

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
#include "trust_set.h"

namespace tool {
namespace {

// The certificate to put in place, read before the lock; its record waits
// for the type of the one it replaces.
struct Pending {
    std::string id;
    Certificate certificate;
    std::string fingerprint;
} pending;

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

namespace {

// The replace of `id` by the certificate of `record`, as its refusals name
// it: they read the records, which nothing else before the steps needs.
struct Replacement {
    const StoreFolders &folders;
    const std::string &id;
    const std::vector<Entry> &index;
    const Record &record;

    // The entries and records of every certificate but the one replaced: the
    // duplicate rule compares the new certificate with those alone.
    Installed others(const std::vector<StoredRecord> &records) const {
        std::vector<Entry> other_entries;
        std::vector<StoredRecord> other_records;
        for (const Entry &entry : index)
            if (entry.id != id) other_entries.push_back(entry);
        for (const StoredRecord &stored : records)
            if (stored.id != id) other_records.push_back(stored);
        return Installed(other_entries, other_records);
    }

    int refuse_copy(const std::optional<Installed::Match> &match) const {
        return fail(kExitAlreadyInstalled, "cannot put it in place of '%s': %s", id.c_str(),
                    installed_as(match).c_str());
    }

    // Refuses it for `why`, unless another installed certificate is one
    // that the store takes for the new one: a refusal names that first. The
    // records are read for it only while both key files may be handed to
    // the library.
    int refuse_for(int status, const std::string &why) const {
        std::string unfit;
        if (folders.key_files_readable(unfit)) {
            std::vector<StoredRecord> records;
            forget_library_error();
            if (!read_records(nullptr, records, Installed::fields()))
                return library_failed("cannot read the records");
            if (auto match = others(records).match(record, pending.fingerprint)) return refuse_copy(match);
        }
        return fail(status, "%s", why.c_str());
    }
};

// The library refused the new certificate as installed: says what holds it,
// or takes over the leftover records that do and gives the replace one more go.
int after_refusal(const Replacement &replacement, const StoreFolder &folder, const std::string &old_file,
                  const Record &old_record, std::string &path) {
    std::vector<StoredRecord> records;
    forget_library_error();
    if (!read_records(nullptr, records, Installed::fields())) return library_failed("cannot read the records");
    Installed others = replacement.others(records);
    if (auto match = others.match(replacement.record, pending.fingerprint)) return replacement.refuse_copy(match);
    std::vector<std::string> leftovers = others.leftovers_like(replacement.record);
    // A record whose name is no id holds it, and cannot be taken over.
    if (leftovers.empty()) return replacement.refuse_copy(std::nullopt);
    if (int status = take_over_leftovers(leftovers); status != kExitOk) return status;
    int status = replace_certificate(folder, replacement.id, old_file, old_record, replacement.record,
                                     pending.fingerprint, path);
    if (status == kExitAlreadyInstalled)
        return replacement.refuse_copy(match_after_refusal(replacement.record, pending.fingerprint));
    return status;
}

}  // namespace

int run_replace(const Arguments &args) {
    const std::string &id = pending.id, &file = args[1];
    StoreFolders folders;
    // The index and the record replaced, whole, to be stored again should a
    // later step fail. The other records are not read before the steps: the
    // library's duplicate rule refuses a copy at the first step, before
    // anything is written.
    std::vector<Entry> index;
    forget_library_error();
    if (!read_index(index)) return library_failed("cannot read the index");
    auto entry = std::find_if(index.begin(), index.end(), [&id](const Entry &e) { return e.id == id; });
    if (entry == index.end()) return fail(kExitUnknownId, "'%s' is not installed", id.c_str());
    std::vector<StoredRecord> own;
    if (!read_records(id.c_str(), own) || own.empty())
        return library_failed(("cannot read the record of '" + id + "'; 'cert-util check' tells more").c_str());
    const Record &old_record = own.front().record;

    // The same type as the certificate that it replaces, and the checks of an install.
    const std::string &type = old_record[kType];
    Record record;
    std::string why;
    if (!record_of(pending.certificate.get(), type.c_str(), record, why) || !names_acceptable(record, why))
        return fail(kExitRefused, "refused '%s': %s", file.c_str(), why.c_str());
    if (fingerprint_of_pem(old_record[kPem]) == pending.fingerprint) {
        print_line("'%s' holds this certificate already", id.c_str());
        return kExitOk;
    }
    const Replacement replacement{folders, id, index, record};
    if (identity_of(record) == identity_of(old_record))
        return replacement.refuse_for(
            kExitAlreadyInstalled, "cannot put it in place of '" + id +
                                       "': it has the serial number and issuer of the certificate that it replaces, "
                                       "which the store takes for the same certificate (a renewed certificate has a "
                                       "new serial number)");
    std::string refused, old_path;
    if (!folders.changeable(type, refused))
        return replacement.refuse_for(kExitFailure, "cannot replace '" + id + "': " + refused);
    if (!certificate_path(type, entry->file, old_path, why))
        return replacement.refuse_for(kExitFailure,
                                      "cannot replace '" + id + "': " + why + "; 'cert-util check' tells more");

    const StoreFolder &folder = *folders.of_type(type);
    std::string path;
    int status = replace_certificate(folder, id, entry->file, old_record, record, pending.fingerprint, path);
    if (status == kExitAlreadyInstalled) status = after_refusal(replacement, folder, entry->file, old_record, path);
    if (status != kExitOk) return status;
    // The publishing after the change need not decode it again.
    remember_stored_certificate(record[kPem], subject_hash(pending.certificate.get()));
    print_line("replaced '%s' (%s): %s", id.c_str(), type.c_str(), path.c_str());
    tell_hooks({{std::string("~").append(escape_for_line(id))}, {}});
    return kExitOk;
}

}  // namespace tool
