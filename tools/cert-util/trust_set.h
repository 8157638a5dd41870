// What the store publishes as trust for the device's software: its "ca" and
// "trusted" certificates, and further items of the hashed directory such as
// revocation lists.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tool {

// One published item. An anchor goes to the CA file and, as HASH.N, to the
// hashed directory; a revocation list goes to the directory only, as HASH.rN.
struct TrustItem {
    enum class Kind { anchor, revocation_list };
    Kind kind = Kind::anchor;
    std::string id;    // the anchor's id; for a list, the id of its issuer in the store
    std::string hash;  // OpenSSL's name hash, 8 hex digits: the subject's; for a list, the issuer's
    std::string pem;   // the text published, as OpenSSL writes it: the same item, the same text
};

struct LeftOut {
    std::string id;
    std::string reason;
};

// The items in the order in which they go out: the anchors in index order,
// then the revocation lists; and what could not be published.
struct TrustSet {
    std::vector<TrustItem> items;
    std::vector<LeftOut> left_out;
};

// Subject hashes known already, by the PEM text of the certificate: those of
// the published directory (hashed_directory.h).
using KnownHashes = std::map<std::string, std::string>;

// Remembers the subject hash of a certificate that this process decoded
// itself and stored as `pem`, the text that pem_text() gives of it, so that
// publishing after the change need not decode it again. A file found holding
// exactly that text, which is also its record's, is that certificate, and
// nothing that check reports of an entry, its age aside, can hold for it.
void remember_stored_certificate(const std::string &pem, const std::string &hash);
// The hashes remembered so far, by text.
const KnownHashes &stored_certificates();

// Reads the published set from the store. An anchor whose file or record
// does not parse, or whose file is not the record's certificate (what
// `check` reports of an entry, its age aside) goes to `left_out`. An anchor
// whose file is its record's text and known to `known` is not decoded again.
// False, reported, when the store itself cannot be read: then nothing may be
// published from it.
bool read_trust_set(TrustSet &set, const KnownHashes &known = {});

}  // namespace tool
