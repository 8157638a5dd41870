/*
 * Checks the installed revocation lists against the store's anchors and certificates. Each list is
 * first paired with the anchor that issued it; one without an issuer is reported and takes no
 * further part. The paired lists are checked for age one by one, then together against every
 * certificate in the index. A list file that does not load is itself the only finding, while
 * anchors or records that do not load end the audit early with the findings made so far.
 */
#include "revocation_audit.h"

#include "anchors.h"
#include "cert_util.h"
#include "certificate.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "installed_lists.h"
#include "revocation_lists.h"
#include "store_reading.h"

namespace tool {
namespace {

// Owns neither pointer: the vectors in audit_revocation_lists() must outlive it and stay
// unchanged.
struct IssuedList {
    X509_CRL *list;
    const Anchor *issuer;
};

void audit_next_update(std::vector<RevocationFinding> &findings, const IssuedList &issued, long long soon,
                       std::time_t now) {
    long long seconds = 0;
    // With `soon` at 86400, 3600 seconds left is "crl-expires-soon", -1 is "crl-expired" and 86400
    // gives no finding.
    if (!seconds_to_next_update(issued.list, now, seconds) || seconds >= soon) return;
    findings.push_back({seconds < 0 ? "crl-expired" : "crl-expires-soon", issued.issuer->id,
                        "the revocation list's next update is " + facts_of(issued.list).next_update});
}

// Every installed certificate that a list revokes, by the list's issuer.
void audit_revoked(std::vector<RevocationFinding> &findings, const std::vector<IssuedList> &lists) {
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    bool read = read_index(index) && read_records(nullptr, records, Wanted().set(kPem));
    forget_library_error();  // the audit reports a store that does not load
    if (!read) return;
    RecordsById by_id(records);
    for (const Entry &entry : index) {
        const Record *record = by_id.find(entry.id);
        std::vector<Certificate> certificates;
        std::string why, since;
        // An entry without a record or with an unreadable certificate is passed over, not reported
        // here.
        if (!record || !read_certificates((*record)[kPem], certificates, why)) continue;
        // Only the entry's first certificate is checked, and each list that revokes it adds a
        // finding of its own.
        for (const IssuedList &issued : lists)
            if (revokes(issued.list, issued.issuer->certificate.get(), certificates.front().get(), since))
                findings.push_back(
                    {"revoked", entry.id, "revoked since " + since + " by the list of '" + issued.issuer->id + "'"});
    }
}

}  // namespace

std::vector<RevocationFinding> audit_revocation_lists(long long soon, std::time_t now) {
    std::vector<RevocationFinding> findings;
    std::vector<RevocationList> lists;
    std::string why;
    if (!load_installed_lists(lists, why)) return {{"crl-file", cert_util_get_global_crl_path(), why}};
    if (lists.empty()) return findings;
    std::vector<Anchor> anchors;
    forget_library_error();
    if (read_anchors(anchors, false) != kExitOk) return findings;

    std::vector<IssuedList> issued;
    for (const RevocationList &list : lists) {
        const Anchor *issuer = issuer_among(anchors, list.get());
        if (!issuer) {
            findings.push_back({"crl-without-issuer", facts_of(list.get()).issuer,
                                "no ca or trusted certificate of the store issued this revocation list"});
            continue;
        }
        issued.push_back({list.get(), issuer});
        audit_next_update(findings, issued.back(), soon, now);
    }
    audit_revoked(findings, issued);
    return findings;
}

}  // namespace tool
