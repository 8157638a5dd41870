// The certificates of the entries and the files in the type folders.

#include <sys/stat.h>

#include "audit/parts.h"
#include "bulk_certificates.h"
#include "certificate.h"
#include "certificate_files.h"
#include "handles.h"
#include "input.h"

namespace tool {
namespace {

constexpr std::size_t kLargestCertificateFile = 1u << 20;

std::string certificate_fingerprint(const std::string &bytes) {
    std::vector<Certificate> certificates;
    std::string why;
    if (!read_certificates_without_keys(bytes, certificates, why) || certificates.empty()) return "";
    return fingerprint(certificates.front().get());
}

// The file of an entry, which must be a regular certificate file that holds
// the certificate of the record.
void audit_file(Audit &audit, const Entry &entry, const StoreFolder &folder, const std::string &path, X509 *stored) {
    std::string bytes;
    FileRefusal refused;
    if (!folder.read_certificate(entry.file, kLargestCertificateFile, bytes, refused))
        audit.add(refused.kind, entry.id, refused.why);
    else if (certificate_fingerprint(bytes) != fingerprint(stored))
        audit.add("fingerprint-mismatch", entry.id, "'" + path + "' is not the certificate of the record");
}

// A name in a type folder: a file that no entry names, or the leftover of
// an install. A file that an entry names is never one of them, whatever its
// name, and a temporary file is one only when its write is long over.
void audit_name(Audit &audit, const StoreFolder &folder, const std::string &name, const NamedFiles &named) {
    bool temporary = is_temporary_store_file(name);
    if (temporary ? named.names.count(name) > 0
                  : !g_str_has_suffix(name.c_str(), ".pem") || named.names_file(folder.path(), name))
        return;
    std::string path = folder.path() + name;
    struct stat st {};
    if (!folder.look(name, st)) return;
    if (!S_ISREG(st.st_mode)) {
        audit.add("not-a-regular-file", path,
                  std::string("it is ") + file_type_name(st.st_mode) + ", and no index entry names it; it is left");
    } else if (!temporary) {
        // A certificate, perhaps the last copy of one: only a person decides.
        audit.add("orphan-file", path, "no index entry names it; it is left for a person to decide");
    } else {
        audit_leftover(audit, folder, name, st, named, "left by an install that was cut short");
    }
}

}  // namespace

void audit_certificate(Audit &audit, const Entry &entry, const Record &record, const StoreFolder *folder,
                       const std::string &path, std::time_t now, long long soon) {
    std::vector<Certificate> stored;
    std::string why;
    if (!read_certificates_without_keys(record[kPem], stored, why)) {
        audit.add("broken-record", entry.id, why);
        return;
    }
    if (folder && !path.empty()) audit_file(audit, entry, *folder, path, stored.front().get());

    long long left = seconds_left(stored.front().get(), now);
    if (left < 0)
        audit.add("expired", entry.id, "not after " + record[kNotAfter]);
    else if (left < soon)
        audit.add("expires-soon", entry.id, "not after " + record[kNotAfter]);
}

void audit_type_folders(Audit &audit, const StoreFolders &folders, const NamedFiles &named) {
    for (const CertificateType &type : certificate_types())
        // A refused folder is a finding of its own.
        if (const StoreFolder *folder = folders.of_type(type.name))
            for (const std::string &name : folder->names()) audit_name(audit, *folder, name, named);
}

}  // namespace tool
