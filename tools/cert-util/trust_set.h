// What the store publishes as trust for the device's software: its "ca" and
// "trusted" certificates, and further items of the hashed directory such as
// revocation lists.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tool {

// One published item. An anchor goes to the CA file and, as HASH.N, to the
// hashed directory; a revocation list goes to the directory only, as HASH.rN.
struct TrustItem {
    enum class Kind { anchor, revocation_list };
    Kind kind = Kind::anchor;
    std::string id;           // the anchor's id; for a list, the id of its issuer in the store
    std::string hash;         // OpenSSL's name hash, 8 hex digits: the subject's; for a list, the issuer's
    std::string fingerprint;  // SHA-256 of the DER form: an item given twice is one file of the directory
    std::string pem;          // the text published, ending in a line feed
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

// Reads the published set from the store. An anchor whose file or record
// does not parse, or whose file is not the record's certificate (what
// `check` reports of an entry, its age aside) goes to `left_out`. False, reported, when the store itself cannot be
// read: then nothing may be published from it.
bool read_trust_set(TrustSet &set);

}  // namespace tool
