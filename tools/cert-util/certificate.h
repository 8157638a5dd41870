// Certificates as OpenSSL reads them, and the record fields taken from them.
// With bulk_certificates.h, revocation_lists.h and openssl_text.h, the only
// part of the tool that knows OpenSSL.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"

#include "handles.h"

namespace tool {

// Every certificate of a PEM text (in order; other PEM blocks are passed
// over) or of DER certificates one after another. False, with the reason,
// when the bytes hold no certificate or a broken one.
bool read_certificates(std::string_view bytes, std::vector<Certificate> &out, std::string &why);

// The record of a certificate stored as `type`. False, with the reason, for
// a certificate whose fields cannot be stored as text.
bool record_of(X509 *certificate, const char *type, Record &record, std::string &why);
// The same for a certificate whose key is given apart (bulk_certificates.h);
// `key` is nullptr for one that OpenSSL cannot use.
bool record_of(X509 *certificate, EVP_PKEY *key, const char *type, Record &record, std::string &why);

// SHA-256 of the DER form, lower-case hex.
std::string fingerprint(X509 *certificate);
// The fingerprint of the one certificate of a PEM text; "" for a text that
// holds none or more than one.
std::string fingerprint_of_pem(const std::string &pem);

// The size of the DER form in bytes; the largest size for a certificate that
// cannot be encoded.
std::size_t der_size(X509 *certificate);

// Seconds from `now` to the end of validity (negative once it has ended).
long long seconds_left(X509 *certificate, std::time_t now);

// A one-line subject for people.
std::string subject_line(X509 *certificate);

// OpenSSL's hash of the subject name, as `openssl x509 -hash` prints it (8
// lower-case hex digits): the stem of the certificate's name in a hashed
// directory.
std::string subject_hash(X509 *certificate);

// The PEM text of a certificate, its DER form as it was read.
std::string pem_text(X509 *certificate);

struct Verification {
    bool verified = false;
    std::vector<std::string> chain;  // subject lines, leaf first
    std::string reason;              // OpenSSL's reason when not verified
};

// The revocation lists that a verification checks the chain against.
struct RevocationCheck {
    std::vector<X509_CRL *> lists;
    bool required = false;  // an issuer in the chain without a list fails it
};

// Builds and checks the chain of `leaf` with OpenSSL: any of `anchors` may
// end it, `intermediates` may fill it; at `at`, or now. Each certificate
// below the chain's anchor whose issuer has one of the lists is checked
// against it.
Verification verify_chain(X509 *leaf, const std::vector<X509 *> &intermediates, const std::vector<X509 *> &anchors,
                          std::optional<std::time_t> at, const RevocationCheck &revocation = {});

}  // namespace tool
