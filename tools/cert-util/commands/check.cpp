// The audit of the store. Each finding says what is wrong and, where the
// store can be mended without losing a certificate, how to mend it.

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "output.h"
#include "sets.h"
#include "store_changes.h"
#include "store_reading.h"

namespace tool {
namespace {

constexpr std::size_t kLargestCertificateFile = 1u << 20;
constexpr int kRepairRounds = 3;  // a repair cut short can leave an orphan behind, found next round

// What the command line gives.
struct {
    gint days = 30;
    gboolean repair = FALSE;
    gboolean json = FALSE;
} options;

struct Finding {
    std::string kind;
    std::string subject;
    std::string detail;
    std::function<bool()> repair;  // empty when only a person can decide
};

struct Audit {
    std::vector<Finding> findings;
    void add(std::string kind, std::string subject, std::string detail, std::function<bool()> repair = {}) {
        findings.push_back({std::move(kind), std::move(subject), std::move(detail), std::move(repair)});
    }
};

bool remove_file(const std::string &path) {
    if (::unlink(path.c_str()) == 0) return true;
    report("cannot remove '%s': %s", path.c_str(), g_strerror(errno));
    return false;
}

std::string base_name(const char *path) {
    Text base(g_path_get_basename(path));
    return base.get();
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    Directory handle(g_dir_open(dir.c_str(), 0, nullptr));
    while (const char *name = handle ? g_dir_read_name(handle.get()) : nullptr) names.emplace_back(name);
    return names;
}

bool is_regular(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A temporary file of a write that was cut short: NAME "." and six characters.
bool is_leftover_of(const std::string &name, const std::string &file) {
    return name.size() == file.size() + 7 && name.compare(0, file.size() + 1, file + ".") == 0;
}

// Owner and mode of a key file, each its own finding; a file that cannot be
// looked at only when its failed load has not been reported already.
void audit_key_file(Audit &audit, const char *path, bool load_reported) {
    struct stat st {};
    if (::stat(path, &st) != 0) {
        if (!load_reported) audit.add("key-file", path, g_strerror(errno));
        return;
    }
    auto mode = static_cast<mode_t>(cert_util_certificates_conf_perm());
    auto mend = [path, mode] {
        forget_library_error();
        return cert_util_set_own_mode_by_name(path, cert_util_uid_wsd(), cert_util_gid_cert(), mode) == 0;
    };
    if (st.st_uid != cert_util_uid_wsd() || st.st_gid != cert_util_gid_cert())
        audit.add("key-file", path, "not owned by wsd:cert", mend);
    if ((st.st_mode & 07777) != mode)
        audit.add("key-file", path, Text(g_strdup_printf("mode %04o, not %04o", st.st_mode & 07777, mode)).get(),
                  mend);
}

void audit_leftovers(Audit &audit) {
    for (const char *key_file : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
        std::string dir = directory_of(key_file), file = base_name(key_file);
        for (const std::string &name : names_in(dir))
            if (is_leftover_of(name, file) && is_regular(dir + name))
                audit.add("leftover", dir + name, "left by a write that was cut short",
                          [path = dir + name] { return remove_file(path); });
    }
}

// Certificate files: the leftovers of installs cut short, and files that no
// index entry names. Those are certificates, perhaps the last copy of one:
// only a person decides about them.
void audit_certificate_files(Audit &audit, const StoreFolders &folders, const std::set<std::string> &named) {
    for (const CertificateType &type : certificate_types()) {
        if (!folders.of_type(type.name)) continue;  // a refused folder is a finding of its own
        for (const std::string &name : names_in(type.directory)) {
            std::string path = type.directory + name;
            if (!is_regular(path)) continue;
            if (is_temporary_certificate_file(name))
                audit.add("leftover", path, "left by an install that was cut short",
                          [type = type.name, name] { return remove_leftover_certificate_file(type, name); });
            else if (g_str_has_suffix(name.c_str(), ".pem") && !named.count(path))
                audit.add("orphan-file", path, "no index entry names it; it is left for a person to decide");
        }
    }
}

std::string certificate_fingerprint(const std::string &bytes) {
    std::vector<Certificate> certificates;
    std::string why;
    if (!read_certificates(bytes, certificates, why) || certificates.empty()) return "";
    return fingerprint(certificates.front().get());
}

// The certificate of an entry and its record; `path` is its file in
// `folder`, or "" where the entry names none that may be opened.
void audit_certificate(Audit &audit, const Entry &entry, const Record &record, const StoreFolder *folder,
                       const std::string &path, std::time_t now, long long soon) {
    std::vector<Certificate> stored;
    std::string why;
    if (!read_certificates(record[kPem], stored, why)) return audit.add("broken-record", entry.id, why);

    std::string bytes;
    FileRefusal refused;
    if (folder && !path.empty()) {
        if (!folder->read_certificate(entry.file, kLargestCertificateFile, bytes, refused))
            audit.add(refused.kind, entry.id, refused.why);
        else if (certificate_fingerprint(bytes) != fingerprint(stored.front().get()))
            audit.add("fingerprint-mismatch", entry.id, "'" + path + "' is not the certificate of the record",
                      [id = entry.id] { return match_file_to_record(id) == kExitOk; });
    }

    long long left = seconds_left(stored.front().get(), now);
    if (left < 0)
        audit.add("expired", entry.id, "not after " + record[kNotAfter]);
    else if (left < soon)
        audit.add("expires-soon", entry.id, "not after " + record[kNotAfter]);
}

Audit audit_store(long long days) {
    Audit audit;
    StoreFolders folders;
    for (const FolderRefusal &refused : folders.refusals()) audit.add(refused.kind, refused.path, refused.why);
    // The key files are not even read through a folder that is refused.
    if (std::string why; !folders.key_files_usable(why)) return audit;
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    bool index_loads = read_index(index);
    if (!index_loads) audit.add("key-file", cert_util_get_cert_conf_full(), take_library_error().message);
    bool records_load = read_records(nullptr, records);
    if (!records_load) audit.add("key-file", cert_util_get_properties_conf_full(), take_library_error().message);
    audit_key_file(audit, cert_util_get_cert_conf_full(), !index_loads);
    audit_key_file(audit, cert_util_get_properties_conf_full(), !records_load);
    audit_leftovers(audit);
    // Without both listings, entries and records cannot be matched, and no
    // file can be called an orphan.
    if (!index_loads || !records_load) return audit;

    RecordsById by_id(records);
    std::set<std::string> in_index, named;
    std::time_t now = std::time(nullptr);
    for (const Entry &entry : index) {
        in_index.insert(entry.id);
        const Record *record = by_id.find(entry.id);
        if (!record) {
            // Its file may lie in any type's directory.
            for (const CertificateType &type : certificate_types()) named.insert(type.directory + entry.file);
            audit.add("entry-without-record", entry.id, "index entry '" + entry.file + "' has no record",
                      [id = entry.id] {
                          forget_library_error();
                          // Fails on the missing record, after the entry is gone.
                          cert_util_remove_cert_from_cnf(id.c_str());
                          Text left(cert_util_get_file_from_id(id.c_str()));
                          forget_library_error();
                          return left == nullptr;
                      });
            continue;
        }
        const std::string &type = (*record)[kType];
        std::string path, why;
        if (certificate_path(type, entry.file, path, why))
            named.insert(path);
        else
            audit.add(type_directory(type) ? "bad-file-name" : "unknown-type", entry.id, why);
        audit_certificate(audit, entry, *record, folders.of_type(type), path, now, days * 86400);
    }
    for (const StoredRecord &stored : records)
        if (!in_index.count(stored.id))
            audit.add("record-without-entry", stored.id, "record has no index entry",
                      [id = stored.id] { return remove_orphan_record(id) == kExitOk; });
    audit_certificate_files(audit, folders, named);
    for (SetFinding &finding : audit_sets())
        audit.add(finding.kind, finding.subject, finding.detail, finding.repair);
    return audit;
}

bool repairable(const Audit &audit) {
    for (const Finding &finding : audit.findings)
        if (finding.repair) return true;
    return false;
}

Fields fields_of(const Finding &finding) {
    return {{"kind", finding.kind}, {"subject", finding.subject}, {"detail", finding.detail}};
}

void print_findings(const char *heading, const std::vector<Finding> &findings) {
    std::vector<Row> rows;
    for (const Finding &finding : findings) rows.push_back({finding.kind, finding.subject, finding.detail});
    if (!rows.empty()) print_table({heading, "SUBJECT", "DETAIL"}, rows);
}

}  // namespace

const GOptionEntry check_options[] = {
    {"days", 'd', 0, G_OPTION_ARG_INT, &options.days, "Name certificates that expire within N days (default 30)",
     "N"},
    {"repair", 0, 0, G_OPTION_ARG_NONE, &options.repair,
     "Remove leftovers, orphan records and entries (never a certificate file)", nullptr},
    {"json", 0, 0, G_OPTION_ARG_NONE, &options.json, "An object for scripts", nullptr},
    {},
};

int prepare_check(const Arguments &) {
    if (options.days < 0) return usage_error("check", "--days must not be negative");
    return kExitOk;
}

int run_check(const Arguments &) {
    Audit audit = audit_store(options.days);
    std::vector<Finding> repaired;
    for (int round = 0; options.repair && round < kRepairRounds && repairable(audit); ++round) {
        for (Finding &finding : audit.findings)
            if (finding.repair && finding.repair()) repaired.push_back(finding);
        audit = audit_store(options.days);
    }

    if (options.json) {
        std::vector<Json> found, mended;
        for (const Finding &finding : audit.findings) found.push_back(json_object(fields_of(finding)));
        for (const Finding &finding : repaired) mended.push_back(json_object(fields_of(finding)));
        std::vector<std::pair<std::string, Json>> members;
        members.emplace_back("findings", json_array(std::move(found)));
        members.emplace_back("repaired", json_array(std::move(mended)));
        print_json(json_object_of(std::move(members)));
    } else {
        print_findings("REPAIRED", repaired);
        print_findings("FINDING", audit.findings);
        if (audit.findings.empty()) std::printf("nothing found\n");
    }
    return audit.findings.empty() ? kExitOk : kExitFailure;
}

}  // namespace tool
