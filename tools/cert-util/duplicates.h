// The library's duplicate rule, applied by the tool before any step.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "certificate.h"
#include "record.h"
#include "store_reading.h"

namespace tool {

// What the library compares to find a certificate installed: the serial
// number and the six issuer values, exactly as stored.
using Identity = std::array<std::string, kIdentityFields.size()>;
Identity identity_of(const Record &record);

// The certificates installed already, by what the library compares to find
// one: the serial number and the six issuer values, exactly as stored. Found
// out by the tool before any step, so that a duplicate changes nothing; the
// library's own check stays the final word. Only a record that an index
// entry names belongs to an installed certificate: one without an entry, as
// a removal cut between its two writes leaves it, is a leftover that an
// install takes over.
class Installed {
public:
    // The fields of a record that it compares, to read no others.
    static Wanted fields();
    // `fingerprint_of` gives the fingerprint of a stored PEM text as
    // fingerprint_of_pem does; an import gives its bulk reading's.
    using FingerprintOfPem = std::string (*)(const std::string &pem);
    Installed(const std::vector<Entry> &index, const std::vector<StoredRecord> &records,
              FingerprintOfPem fingerprint_of = fingerprint_of_pem);

    // An installed certificate that the library takes for the one to install.
    struct Match {
        std::string id;
        bool same;  // by fingerprint; else it only shares serial number and issuer
    };
    std::optional<Match> match(const Record &record, const std::string &fingerprint) const;

    // The ids of the leftover records that the library takes for `record`,
    // and with the one of `id`: those that an install of it replaces. A
    // record whose name is no id cannot be removed by id, and is none.
    std::vector<std::string> leftovers_like(const Record &record) const;
    std::vector<std::string> leftovers(const std::string &id, const Record &record) const;

    // Notes a certificate installed, and a leftover record removed.
    void add(const std::string &id, const Record &record);
    void forget_leftover(const std::string &id);

private:
    struct Holder {
        std::string id;
        std::string pem;
        bool installed;
    };
    FingerprintOfPem fingerprint_of_;
    std::multimap<Identity, Holder> holders_;
    std::set<std::string> leftover_ids_;
};

// What holds the certificate, as a refusal says it; nullopt stands for a
// record that no index entry names, after the library's own refusal.
std::string installed_as(const std::optional<Installed::Match> &match);
// Reports the refusal of a certificate to be installed as `id` and returns
// the exit status.
int refuse_installed(const std::string &id, const std::optional<Installed::Match> &match);

// What the store holds of a certificate that the library refused as
// installed after the tool's own look found nothing: a program that keeps
// out of the StoreLock changed the store meanwhile, or a record whose name is
// no id holds it. Read anew; nullopt when no installed certificate holds it.
std::optional<Installed::Match> match_after_refusal(const Record &record, const std::string &fingerprint);

}  // namespace tool
