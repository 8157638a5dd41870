// The anchors are published from their certificate files, as `verify` takes
// them, but only where the audit finds nothing wrong with the entry: a file
// that another program swapped or broke must not become trusted by every
// client of the device. Age is no reason to leave one out: the published set
// follows the store, not the clock, so that an unchanged store is published
// the same at any time (a device may boot with a wrong clock), and TLS
// clients judge validity themselves.

#include "trust_set.h"

#include <ctime>

#include "audit/parts.h"
#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "diagnostics.h"
#include "installed_lists.h"
#include "revocation_lists.h"
#include "store_reading.h"

namespace tool {
namespace {

constexpr std::size_t kLargestAnchorFile = 1u << 20;

bool is_anchor_type(const std::string &type) {
    return type == cert_util_type_ca() || type == cert_util_type_trusted();
}

// The anchor of an entry, from its file; false, with the reason, for one
// that must not be published.
bool anchor_of(const StoreFolders &folders, const Entry &entry, const Record &record, const KnownHashes &known,
               TrustItem &item, std::string &why) {
    std::string path, bytes;
    std::vector<Certificate> in_file;
    FileRefusal refused;
    if (!certificate_path(record[kType], entry.file, path, why)) return false;
    const StoreFolder *folder = folders.of_type(record[kType]);
    if (!folder->read_certificate(entry.file, kLargestAnchorFile, bytes, refused)) return refuse(why, refused.why);
    item.kind = TrustItem::Kind::anchor;
    item.id = entry.id;
    // Published before, or just stored by this process, as it is: decoding a
    // certificate costs far more than anything else that publishing does.
    if (auto hash = known.find(bytes); hash != known.end() && bytes == record[kPem]) {
        item.hash = hash->second;
        item.pem = std::move(bytes);
        return true;
    }
    // What `check` would report of the entry, its age aside.
    Audit audit;
    audit_certificate(audit, entry, record, folder, path, std::time(nullptr), 0);
    for (const Finding &finding : audit.findings)
        if (finding.kind != "expired" && finding.kind != "expires-soon") return refuse(why, finding.detail);
    if (!read_certificates(bytes, in_file, why)) return refuse(why, "'" + path + "': " + why);
    X509 *certificate = in_file.front().get();
    item.hash = subject_hash(certificate);
    if (item.hash.empty()) return refuse(why, "its subject name cannot be hashed");
    item.pem = pem_text(certificate);
    return true;
}

// The first of the anchors (the items before `anchors`) that issued the
// list, by its index. Only those published under the hash of the list's
// issuer name can have issued it: only they are decoded, for their key.
std::size_t issuer_of(const std::vector<TrustItem> &items, std::size_t anchors, X509_CRL *list) {
    const std::string hash = issuer_hash(list);
    for (std::size_t i = 0; i < anchors; ++i) {
        std::vector<Certificate> certificate;
        std::string why;
        if (items[i].hash == hash && read_certificates(items[i].pem, certificate, why) &&
            issued_by(list, certificate.front().get()))
            return i;
    }
    return anchors;
}

// The installed revocation lists after the anchors, each that a published
// anchor issued: a list that none issued could only make clients fail the
// chains of an anchor whose name it bears.
void add_revocation_lists(const StoreFolders &folders, TrustSet &set) {
    std::vector<RevocationList> lists;
    std::string why;
    if (!load_installed_lists(folders, lists, why))
        return set.left_out.push_back({cert_util_get_global_crl_path(), why});
    const std::size_t anchors = set.items.size();
    for (const RevocationList &list : lists) {
        std::size_t issuer = issuer_of(set.items, anchors, list.get());
        if (issuer == anchors) {
            set.left_out.push_back(
                {facts_of(list.get()).issuer, "a revocation list that no published anchor issued"});
            continue;
        }
        set.items.push_back({TrustItem::Kind::revocation_list, set.items[issuer].id, issuer_hash(list.get()),
                             revocation_lists_pem({list.get()})});
    }
}

KnownHashes &remembered() {
    static KnownHashes hashes;
    return hashes;
}

}  // namespace

void remember_stored_certificate(const std::string &pem, const std::string &hash) {
    if (!hash.empty()) remembered().emplace(pem, hash);
}

const KnownHashes &stored_certificates() { return remembered(); }

bool read_trust_set(TrustSet &set, const KnownHashes &known) {
    StoreFolders folders;
    std::string refused;
    for (const char *type : {cert_util_type_ca(), cert_util_type_trusted()})
        if (!folders.readable(type, refused)) {
            report("cannot read the anchors: %s", refused.c_str());
            return false;
        }
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    if (!read_index(index) || !read_records(nullptr, records, Wanted().set(kType).set(kPem))) {
        library_failed("cannot read the store");
        return false;
    }
    RecordsById by_id(records);
    for (const Entry &entry : index) {
        // An entry without a record is of no known type: no anchor.
        const Record *record = by_id.find(entry.id);
        if (!record || !is_anchor_type((*record)[kType])) continue;
        TrustItem item;
        std::string why;
        if (anchor_of(folders, entry, *record, known, item, why))
            set.items.push_back(std::move(item));
        else
            set.left_out.push_back({entry.id, why});
    }
    add_revocation_lists(folders, set);
    return true;
}

}  // namespace tool
