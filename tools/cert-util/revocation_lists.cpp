/*
 * Reads, writes and questions X509_CRL objects through OpenSSL. Where a failed call only means
 * "no" or "no value", as in number_of(), issued_by() and revokes(), the error queue is cleared
 * afterwards, so that openssl_reason() does not later report it as the cause of something else.
 * number_of() serves both the age comparison in older_than() and the facts for a listing.
 */
#include "revocation_lists.h"

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "diagnostics.h"
#include "openssl_text.h"
#include "pem_or_der.h"

namespace tool {
namespace {

// The CRL number, or nullptr for a list without one.
Asn1Integer number_of(X509_CRL *list) {
    // OpenSSL makes a new object here, which the handle must free. The result is also null when
    // the extension cannot be decoded or occurs twice.
    Asn1Integer number(static_cast<ASN1_INTEGER *>(X509_CRL_get_ext_d2i(list, NID_crl_number, nullptr, nullptr)));
    ERR_clear_error();
    return number;
}

// Goes through a BIGNUM because a CRL number may be larger than any built-in integer; "" when the
// conversion fails.
std::string decimal(const ASN1_INTEGER *number) {
    BigNumber big(ASN1_INTEGER_to_BN(number, nullptr));
    char *text = big ? BN_bn2dec(big.get()) : nullptr;
    std::string out = text ? text : "";
    OPENSSL_free(text);
    ERR_clear_error();
    return out;
}

}  // namespace

bool read_revocation_lists(std::string_view bytes, std::vector<RevocationList> &out, std::string &why) {
    return read_pem_or_der<RevocationList, PEM_read_bio_X509_CRL, d2i_X509_CRL>(bytes, out, "revocation list", why);
}

std::string revocation_lists_pem(const std::vector<X509_CRL *> &lists) {
    Bio bio(BIO_new(BIO_s_mem()));
    for (X509_CRL *list : lists) PEM_write_bio_X509_CRL(bio.get(), list);
    char *data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string issuer_hash(X509_CRL *list) { return name_hash(X509_CRL_get_issuer(list)); }

bool issued_by(X509_CRL *list, X509 *issuer) {
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    // The key and the names are checked first, which spares the signature check for issuers that
    // cannot match. X509_CRL_verify() can return a negative value on error, hence the comparison
    // with 1.
    bool issued = key && X509_NAME_cmp(X509_CRL_get_issuer(list), X509_get_subject_name(issuer)) == 0 &&
                  X509_CRL_verify(list, key) == 1;
    ERR_clear_error();
    return issued;
}

bool may_sign_lists(X509 *certificate) {
    // All bits are set for a certificate without the extension.
    bool may = (X509_get_key_usage(certificate) & KU_CRL_SIGN) != 0;
    ERR_clear_error();
    return may;
}

// -1 starts the search at the first extension, whose index 0 is a valid find.
bool is_delta(X509_CRL *list) { return X509_CRL_get_ext_by_NID(list, NID_delta_crl, -1) >= 0; }

bool older_than(X509_CRL *list, X509_CRL *installed) {
    Asn1Integer number = number_of(list), installed_number = number_of(installed);
    // Numbers outrank dates: 7 is older than an installed 9 even with a later last update, and
    // equal numbers are not older.
    if (number && installed_number) return ASN1_INTEGER_cmp(number.get(), installed_number.get()) < 0;
    int order = ASN1_TIME_compare(X509_CRL_get0_lastUpdate(list), X509_CRL_get0_lastUpdate(installed));
    ERR_clear_error();
    // A time that cannot be compared (-2) cannot show that the list is newer.
    return order < 0;
}

bool same_list(X509_CRL *a, X509_CRL *b) { return X509_CRL_match(a, b) == 0; }

// The certificate's signature is checked with the issuer's key because another authority could
// share its name and serial numbers. The list's own signature is not checked here, so the caller
// must pass the anchor that issued it. `since` is written only when the answer is true.
bool revokes(X509_CRL *list, X509 *issuer, X509 *certificate, std::string &since) {
    X509_REVOKED *entry = nullptr;
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    // By the certificate's issuer name and serial; 2 stands for an entry
    // that takes a certificate off a list ("removeFromCRL").
    bool revoked = X509_CRL_get0_by_cert(list, &entry, certificate) == 1 && key &&
                   X509_verify(certificate, key) == 1;
    ERR_clear_error();
    if (revoked) since = iso_time(X509_REVOKED_get0_revocationDate(entry));
    return revoked;
}

ListFacts facts_of(X509_CRL *list) {
    ListFacts facts;
    facts.issuer = name_line(X509_CRL_get_issuer(list));
    facts.last_update = iso_time(X509_CRL_get0_lastUpdate(list));
    facts.next_update = iso_time(X509_CRL_get0_nextUpdate(list));
    if (Asn1Integer number = number_of(list)) facts.number = decimal(number.get());
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(list);
    // OpenSSL gives a null stack for a list that revokes nothing.
    facts.revoked = revoked ? sk_X509_REVOKED_num(revoked) : 0;
    return facts;
}

bool seconds_to_next_update(X509_CRL *list, std::time_t now, long long &seconds) {
    const ASN1_TIME *next = X509_CRL_get0_nextUpdate(list);
    if (!next) return false;
    Asn1Time at(ASN1_TIME_set(nullptr, now));
    int days = 0, rest = 0;
    bool known = at && ASN1_TIME_diff(&days, &rest, at.get(), next);
    ERR_clear_error();
    // Days and rest carry the same sign: -1 day and -3600 seconds make -90000. `seconds` is left
    // as it was when the difference is unknown.
    if (known) seconds = static_cast<long long>(days) * 86400 + rest;
    return known;
}

}  // namespace tool
