/*
 * Joins the index with the records to learn each entry's type, then reads the certificates of the
 * anchor types from their files. A refused folder or an unreadable store ends the whole reading,
 * while a single bad file costs only its own entry.
 */
#include "anchors.h"

#include "cert_util.h"
#include "certificate.h"
#include "diagnostics.h"
#include "exit_status.h"

namespace tool {
namespace {

// One MiB, passed as the size limit for reading a certificate file.
constexpr std::size_t kLargestAnchorFile = 1u << 20;

}  // namespace

std::vector<Anchor> anchors_among(const StoreFolders &folders, const std::vector<Entry> &index,
                                  const RecordsById &by_id, bool warn) {
    std::vector<Anchor> anchors;
    for (const Entry &entry : index) {
        const Record *record = by_id.find(entry.id);
        // Without a record the type is unknown, so the entry is passed over without a warning.
        if (!record) continue;
        const std::string &type = (*record)[kType];
        if (type != cert_util_type_ca() && type != cert_util_type_trusted()) continue;
        const StoreFolder *folder = folders.of_type(type);
        std::string path, bytes;
        FileRefusal refused_file;
        std::vector<Certificate> certificates;
        // The order matters: each step runs only if the one before succeeded, and the one that
        // fails leaves its reason for the warning.
        if (!folder || !certificate_path(type, entry.file, path, refused_file.why) ||
            !folder->read_certificate(entry.file, kLargestAnchorFile, bytes, refused_file) ||
            !read_certificates(bytes, certificates, refused_file.why)) {
            if (warn && folder)
                report("warning: '%s' is no trust anchor: %s", entry.id.c_str(), refused_file.why.c_str());
            continue;
        }
        // A file may hold several certificates; each becomes an anchor under the same id.
        for (Certificate &certificate : certificates) anchors.push_back({entry.id, std::move(certificate)});
    }
    return anchors;
}

int read_anchors(const StoreFolders &folders, std::vector<Anchor> &anchors, bool warn) {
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
    // Assigned only here, so a failure leaves the caller's list unchanged.
    anchors = anchors_among(folders, index, RecordsById(records), warn);
    return kExitOk;
}

}  // namespace tool
