// Index entries and records that belong together, and the certificates of
// those that do. Entries and records are mended through the library; every
// such repair gives both key files back the owner and mode they had.

#include <set>

#include "audit/parts.h"
#include "cert_util.h"
#include "certificate_files.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "key_file_owners.h"
#include "store_changes.h"

namespace tool {
namespace {

// Keeps a warning that the library logs for a failure that is expected from
// ending the process under G_DEBUG=fatal-warnings, while it lives: the
// library would end it half-way through a change.
class ExpectedFailure {
public:
    ExpectedFailure() : fatal_(g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK))) {}
    ~ExpectedFailure() { g_log_set_always_fatal(fatal_); }
    ExpectedFailure(const ExpectedFailure &) = delete;
    ExpectedFailure &operator=(const ExpectedFailure &) = delete;

private:
    GLogLevelFlags fatal_;
};

// Takes out an entry that has no record; the library's removal fails on the
// missing record once the entry is gone.
bool remove_entry(const std::string &id) {
    KeyFileOwners owners;
    forget_library_error();
    {
        ExpectedFailure missing_record;
        cert_util_remove_cert_from_cnf(id.c_str());
    }
    forget_library_error();
    owners.restore();
    bool gone = look_up_entry(id) != Presence::present;
    forget_library_error();
    return gone;
}

// Ends the removal of an orphan record that was cut short: the entry that it
// had added, and the record with it.
bool finish_removal(const std::string &id) {
    KeyFileOwners owners;
    forget_library_error();
    bool removed = cert_util_remove_cert_from_cnf(id.c_str()) == 0;
    if (!removed) library_failed(("cannot remove the entry and the record of '" + id + "'").c_str());
    owners.restore();
    return removed;
}

Finding &add_mendable(Audit &audit, const char *kind, const std::string &id, std::string detail,
                      const std::string &evidence, std::function<bool()> repair) {
    Finding &finding = audit.add(kind, id, std::move(detail));
    finding.evidence = evidence;
    finding.repair = std::move(repair);
    finding.rewrites_key_files = true;
    return finding;
}

void audit_entry(Audit &audit, const StoreFolders &folders, const Entry &entry, const RecordsById &by_id,
                 const std::set<std::string> &unread, const std::string &evidence, std::time_t now, long long soon,
                 NamedFiles &named) {
    named.names.insert(entry.file);
    const Record *record = by_id.find(entry.id);
    if (!record) {
        // Without a record the entry's type is not known: its file may lie
        // in any type's folder.
        named.anywhere.insert(entry.file);
        if (!unread.count(entry.id))
            add_mendable(audit, "entry-without-record", entry.id, "index entry '" + entry.file + "' has no record",
                         evidence, [id = entry.id] { return remove_entry(id); });
        return;
    }
    if (entry.file.empty()) {
        // No install names no file: this is what the removal of an orphan
        // record leaves when it is cut short.
        add_mendable(audit, "unfinished-removal", entry.id,
                     "an entry without a file name, left by a removal cut short", evidence,
                     [id = entry.id] { return finish_removal(id); });
        return;
    }
    const std::string &type = (*record)[kType];
    std::string path, why;
    if (certificate_path(type, entry.file, path, why)) {
        named.paths.insert(path);
    } else {
        if (!type_directory(type)) named.anywhere.insert(entry.file);
        audit.add(type_directory(type) ? "bad-file-name" : "unknown-type", entry.id, why);
    }
    std::size_t first = audit.findings.size();
    audit_certificate(audit, entry, *record, folders.of_type(type), path, now, soon);
    // An entry whose file is not its record's certificate is pointed at one that is.
    for (std::size_t i = first; i < audit.findings.size(); ++i)
        if (Finding &finding = audit.findings[i]; finding.kind == "fingerprint-mismatch") {
            finding.evidence = evidence;
            finding.repair = [id = entry.id] { return match_file_to_record(id) == kExitOk; };
            finding.rewrites_key_files = true;
        }
}

}  // namespace

void audit_entries(Audit &audit, const StoreFolders &folders, const StoreListing &store, const std::string &evidence,
                   long long days, NamedFiles &named) {
    std::set<std::string> unread, in_index;
    for (const Unreadable &bad : store.bad_records) {
        audit.add("bad-record", bad.subject, bad.why);
        if (!bad.stored_name) unread.insert(bad.subject);
    }
    for (const Unreadable &bad : store.bad_entries) {
        audit.add("bad-entry", bad.subject, bad.why);
        if (!bad.stored_name) in_index.insert(bad.subject);
    }

    RecordsById by_id(store.records);
    std::time_t now = std::time(nullptr);
    for (const Entry &entry : store.entries) {
        in_index.insert(entry.id);
        audit_entry(audit, folders, entry, by_id, unread, evidence, now, days * 86400, named);
    }
    // An index with entries that do not read may yet name a record.
    bool index_whole = store.bad_entries.empty();
    for (const StoredRecord &stored : store.records) {
        if (in_index.count(stored.id)) continue;
        if (index_whole)
            add_mendable(audit, "record-without-entry", stored.id, "record has no index entry", evidence,
                         [id = stored.id] { return remove_orphan_record(id) == kExitOk; });
        else
            audit.add("record-without-entry", stored.id,
                      "no entry that reads names it; it is left while the index has entries that do not read");
    }
}

}  // namespace tool
