// Revocation lists as OpenSSL reads them: reading and writing them, their
// issuer, their age, what they revoke.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "handles.h"

namespace tool {

// Every revocation list of a PEM text (in order; other PEM blocks are
// passed over) or of DER lists one after another. False, with the reason,
// when the bytes hold no list or a broken one.
bool read_revocation_lists(std::string_view bytes, std::vector<RevocationList> &out, std::string &why);

// The PEM text of the lists, one after another.
std::string revocation_lists_pem(const std::vector<X509_CRL *> &lists);

// OpenSSL's hash of the list's issuer name, as its directory lookup names
// the list's file.
std::string issuer_hash(X509_CRL *list);

// Whether `issuer` issued the list: the list's issuer is its subject, and
// the list's signature verifies with its key.
bool issued_by(X509_CRL *list, X509 *issuer);

// Whether a certificate may sign revocation lists: without a key usage
// extension any may; with one, only where it holds cRLSign.
bool may_sign_lists(X509 *certificate);

// Whether the list is a delta list, which only adds to a full one.
bool is_delta(X509_CRL *list);

// Whether `list` is older than `installed`, of the same issuer: by CRL
// number where both have one, else by last update.
bool older_than(X509_CRL *list, X509_CRL *installed);

// Whether the two are the same list, byte for byte.
bool same_list(X509_CRL *a, X509_CRL *b);

// Whether the list of `issuer` revokes a certificate that `issuer` signed,
// and since when (YYYY-MM-DDTHH:MM:SSZ).
bool revokes(X509_CRL *list, X509 *issuer, X509 *certificate, std::string &since);

// What a listing shows of a list; "" where it has no such field.
struct ListFacts {
    std::string issuer;       // one line
    std::string last_update;  // YYYY-MM-DDTHH:MM:SSZ
    std::string next_update;
    std::string number;  // the CRL number, decimal
    long long revoked = 0;
};
ListFacts facts_of(X509_CRL *list);

// Seconds from `now` to the list's next update (negative once it is past);
// false for a list without one.
bool seconds_to_next_update(X509_CRL *list, std::time_t now, long long &seconds);

}  // namespace tool
