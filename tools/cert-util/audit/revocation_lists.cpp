// The installed revocation lists: their file, their issuers among the
// store's anchors, their next updates, and what they revoke.

#include <ctime>
#include <sys/stat.h>

#include "anchors.h"
#include "audit/parts.h"
#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "installed_lists.h"
#include "revocation_lists.h"

namespace tool {
namespace {

struct IssuedList {
    X509_CRL *list;
    const Anchor *issuer;
};

// Writes of the file that were cut short before their rename.
void audit_list_leftovers(Audit &audit, const StoreFolder &folder, const NamedFiles &named) {
    for (const std::string &name : folder.names()) {
        struct stat st {};
        if (is_temporary_store_file(name) && folder.look(name, st) && S_ISREG(st.st_mode))
            audit_leftover(audit, folder, name, st, named,
                           "left by a write of the revocation lists that was cut short");
    }
}

void audit_next_update(Audit &audit, const IssuedList &issued, long long soon, std::time_t now) {
    long long seconds = 0;
    if (!seconds_to_next_update(issued.list, now, seconds) || seconds >= soon) return;
    audit.add(seconds < 0 ? "crl-expired" : "crl-expires-soon", issued.issuer->id,
              "the revocation list's next update is " + facts_of(issued.list).next_update);
}

// Every installed certificate that a list revokes, by the list's issuer.
void audit_revoked(Audit &audit, const StoreListing &store, const RecordsById &by_id,
                   const std::vector<IssuedList> &lists) {
    for (const Entry &entry : store.entries) {
        const Record *record = by_id.find(entry.id);
        std::vector<Certificate> certificates;
        std::string why, since;
        // A record that holds no certificate is a finding of its own.
        if (!record || !read_certificates((*record)[kPem], certificates, why)) continue;
        for (const IssuedList &issued : lists)
            if (revokes(issued.list, issued.issuer->certificate.get(), certificates.front().get(), since))
                audit.add("revoked", entry.id,
                          "revoked since " + since + " by the list of '" + issued.issuer->id + "'");
    }
}

}  // namespace

void audit_revocation_lists(Audit &audit, const StoreFolders &folders, const StoreListing &store,
                            const NamedFiles &named, long long days) {
    const std::string path = cert_util_get_global_crl_path();
    // A refused folder is a finding of its own.
    const StoreFolder *folder = folders.at(directory_of(path));
    if (!folder) return;
    audit_list_leftovers(audit, *folder, named);
    std::vector<RevocationList> lists;
    std::string why;
    if (!load_installed_lists(folders, lists, why)) {
        audit.add("crl-file", path, why);
        return;
    }
    // Without the anchors' folders no list can be matched with its issuer.
    if (lists.empty() || !folders.of_type(cert_util_type_ca()) || !folders.of_type(cert_util_type_trusted())) return;

    RecordsById by_id(store.records);
    std::vector<Anchor> anchors = anchors_among(folders, store.entries, by_id, false);
    std::time_t now = std::time(nullptr);
    std::vector<IssuedList> issued;
    for (const RevocationList &list : lists) {
        const Anchor *issuer = issuer_among(anchors, list.get());
        if (!issuer) {
            audit.add("crl-without-issuer", facts_of(list.get()).issuer,
                      "no ca or trusted certificate of the store issued this revocation list");
            continue;
        }
        issued.push_back({list.get(), issuer});
        audit_next_update(audit, issued.back(), days * 86400, now);
    }
    audit_revoked(audit, store, by_id, issued);
}

}  // namespace tool
