#include "audit/audit.h"

#include <chrono>
#include <thread>

#include "audit/parts.h"
#include "cert_util.h"
#include "diagnostics.h"
#include "file_stamp.h"
#include "handles.h"
#include "sets.h"

namespace tool {
namespace {

// Between the two looks of a repair: far longer than a writer's steps take
// apart, and short enough to wait for.
constexpr auto kSecondLook = std::chrono::seconds(3);

// How the key files look now, to tell whether they were written since.
std::string key_file_stamps() {
    std::string stamps;
    for (const char *path : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
        FileStamp stamp;
        stamps += (stamp_at(path, stamp) ? stamp.text() : "none") + " ";
    }
    return stamps;
}

bool repairable(const Audit &audit) {
    for (const Finding &finding : audit.findings)
        if (finding.repair) return true;
    return false;
}

// The repairs that rewrite the key files run one after another while the
// key files are as the last look saw them (and as each repair left them):
// a writer that came in between may have started on what they would mend.
std::vector<const Finding *> mend(const std::vector<const Finding *> &confirmed) {
    std::vector<const Finding *> tried;
    for (const Finding *finding : confirmed)
        if (!finding->rewrites_key_files && finding->repair()) tried.push_back(finding);
    std::string expected;
    for (const Finding *finding : confirmed) {
        if (!finding->rewrites_key_files) continue;
        if (expected.empty()) expected = finding->evidence;
        if (key_file_stamps() != expected) break;
        if (finding->repair()) tried.push_back(finding);
        expected = key_file_stamps();
    }
    return tried;
}

}  // namespace

void audit_leftover(Audit &audit, const StoreFolder &folder, const std::string &name, const struct stat &st,
                    const NamedFiles &named, const char *detail) {
    FileStamp stamp = FileStamp::of(st);
    if (!older_than(stamp, kLeftoverAge)) return;  // a write still at work
    Finding &leftover = audit.add("leftover", folder.path() + name, detail);
    leftover.evidence = stamp.text();
    if (named.complete)
        leftover.repair = [dir = folder.path(), name, stamp] { return remove_leftover_file(dir, name, stamp); };
}

NamedFiles names_in_index(const StoreListing &store) {
    NamedFiles named;
    for (const Entry &entry : store.entries) named.names.insert(entry.file);
    for (const Unreadable &bad : store.bad_entries) {
        if (bad.file.empty()) {
            named.complete = false;
            continue;
        }
        named.names.insert(bad.file);
        named.anywhere.insert(bad.file);
    }
    return named;
}

Audit audit_store(long long days) {
    Audit audit;
    const char *index_path = cert_util_get_cert_conf_full(), *properties_path = cert_util_get_properties_conf_full();
    // Taken before anything is read: key files that look the same to a
    // later look were not written in between, so both read the same.
    std::string evidence = key_file_stamps();
    StoreFolders folders;
    for (const FolderRefusal &refused : folders.refusals()) audit.add(refused.kind, refused.path, refused.why);
    // The key files are not even read through a folder that is refused.
    if (std::string why; !folders.key_files_usable(why)) return audit;
    bool index_regular = audit_key_file(audit, folders, index_path);
    bool properties_regular = audit_key_file(audit, folders, properties_path);

    StoreListing store;
    forget_library_error();
    // The library's reasons are not shown: they may quote a line of the file.
    bool index_loads = index_regular && read_index_entries(store.entries, store.bad_entries);
    if (index_regular && !index_loads)
        audit.add("key-file", index_path, "does not load as the index").aspect = "load";
    forget_library_error();
    bool records_load = properties_regular && read_every_record(store.records, store.bad_records);
    if (properties_regular && !records_load)
        audit.add("key-file", properties_path, "does not load as the properties store").aspect = "load";
    forget_library_error();
    // Without the index no file can be said to be named by no entry, and
    // without both, entries and records cannot be matched.
    if (!index_loads) return audit;
    NamedFiles named = names_in_index(store);
    if (!records_load) {
        audit_key_file_leftovers(audit, folders, named);
        return audit;
    }
    audit_entries(audit, folders, store, evidence, days, named);
    audit_key_file_leftovers(audit, folders, named);
    audit_type_folders(audit, folders, named);
    audit_revocation_lists(audit, folders, store, named, days);
    for (SetFinding &set : audit_sets()) audit.add(set.kind, set.subject, set.detail).repair = set.repair;
    return audit;
}

Repair repair_store(long long days) {
    Audit first = audit_store(days);
    if (!repairable(first)) return {std::move(first), {}};
    std::this_thread::sleep_for(kSecondLook);
    Audit second = audit_store(days);

    std::set<std::string> seen;
    for (const Finding &finding : first.findings)
        if (finding.repair) seen.insert(finding.sight());
    std::vector<const Finding *> confirmed;
    for (const Finding &finding : second.findings)
        if (finding.repair && seen.count(finding.sight())) confirmed.push_back(&finding);
    if (confirmed.empty()) return {std::move(second), {}};

    std::vector<const Finding *> tried = mend(confirmed);
    Repair repair{audit_store(days), {}};
    // Repaired is what the last look no longer sees, once.
    std::set<std::string> left;
    for (const Finding &finding : repair.final.findings) left.insert(finding.key());
    for (const Finding *finding : tried)
        if (left.insert(finding->key()).second) repair.repaired.push_back(*finding);
    return repair;
}

}  // namespace tool
