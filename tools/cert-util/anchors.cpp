#include "anchors.h"

#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "store_reading.h"

namespace tool {
namespace {

constexpr std::size_t kLargestAnchorFile = 1u << 20;

}  // namespace

int read_anchors(std::vector<Anchor> &anchors, bool warn) {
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
        std::vector<Certificate> certificates;
        if (!certificate_path(type, entry.file, path, refused_file.why) ||
            !folders.of_type(type)->read_certificate(entry.file, kLargestAnchorFile, bytes, refused_file) ||
            !read_certificates(bytes, certificates, refused_file.why)) {
            if (warn) report("warning: '%s' is no trust anchor: %s", entry.id.c_str(), refused_file.why.c_str());
            continue;
        }
        for (Certificate &certificate : certificates) anchors.push_back({entry.id, std::move(certificate)});
    }
    return kExitOk;
}

}  // namespace tool
