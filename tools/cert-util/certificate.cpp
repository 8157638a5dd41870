#include "certificate.h"

#include <algorithm>
#include <cstdint>

#include <glib.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "diagnostics.h"
#include "handles.h"
#include "openssl_text.h"
#include "pem_or_der.h"
#include "revocation_lists.h"

namespace tool {
namespace {

Bio memory_bio() { return Bio(BIO_new(BIO_s_mem())); }

std::string text_of(BIO *bio) {
    char *data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Gives back `value` once OpenSSL's failure, which the caller has handled,
// is off the error queue.
template <class T>
T cleared(T value) {
    ERR_clear_error();
    return value;
}

// Upper-case hex without separators.
std::string hex(const unsigned char *bytes, std::size_t length) {
    std::string out(2 * length + 1, '\0');
    std::size_t written = 0;  // with the NUL
    if (!OPENSSL_buf2hexstr_ex(out.data(), out.size(), &written, bytes, static_cast<long>(length), '\0'))
        return cleared(std::string());
    out.resize(written > 0 ? written - 1 : 0);
    return out;
}

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), g_ascii_tolower);
    return text;
}

// The text of a name part as UTF-8; false for one that cannot be converted
// or that holds a NUL, which no stored text can carry.
bool name_part(X509_NAME *name, int nid, std::string &out) {
    out.clear();
    int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return true;
    ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char *utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return cleared(false);
    out.assign(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return out.find('\0') == std::string::npos &&
           g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr);
}

bool name_parts(X509_NAME *name, Record &record, std::size_t first, const char *which, std::string &why) {
    static constexpr int kNids[kNameParts] = {NID_countryName,      NID_stateOrProvinceName,    NID_localityName,
                                              NID_organizationName, NID_organizationalUnitName, NID_commonName};
    for (std::size_t i = 0; i < kNameParts; ++i) {
        if (!name_part(name, kNids[i], record[first + i]))
            return refuse(why, std::string("the ") + which + "'s " + kRecordKeys[first + i] + " is not text");
    }
    return true;
}

std::string object_name(const ASN1_OBJECT *object) {
    Bio bio = memory_bio();
    i2a_ASN1_OBJECT(bio.get(), object);
    return text_of(bio.get());
}

// As OpenSSL prints a serial number (upper-case hex, "-" before a negative
// one, "00" for none), but on one line: its printer breaks the line after
// every 35 octets.
std::string serial_of(X509 *cert) {
    const ASN1_INTEGER *serial = X509_get0_serialNumber(cert);
    std::string text = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? "-" : "";
    const int length = ASN1_STRING_length(serial);
    if (length <= 0) return text + "00";
    return text + hex(ASN1_STRING_get0_data(serial), static_cast<std::size_t>(length));
}

// The extension's text as OpenSSL prints it below its heading, without the
// indentation; "" when the certificate has none. One that OpenSSL cannot
// decode is printed as its raw bytes, as below the heading.
std::string extension_text(X509 *cert, int nid) {
    int index = X509_get_ext_by_NID(cert, nid, -1);
    if (index < 0) return "";
    X509_EXTENSION *extension = X509_get_ext(cert, index);
    Bio bio = memory_bio();
    if (X509V3_EXT_print(bio.get(), extension, 0, 0) != 1) {
        ERR_clear_error();
        (void)BIO_reset(bio.get());
        ASN1_STRING_print(bio.get(), X509_EXTENSION_get_data(extension));
    }
    return text_of(bio.get());
}

// The certificate's own SubjectPublicKeyInfo as PEM: the text that
// PEM_write_bio_PUBKEY gives, without its encoder lookup, which was a third
// of an import's instructions. Empty for a key that OpenSSL cannot use.
std::string public_key_pem(X509 *cert, EVP_PKEY *key) {
    if (!key) return cleared(std::string());
    unsigned char *der = nullptr;
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (length <= 0) return cleared(std::string());
    Bio bio = memory_bio();
    bool written = PEM_write_bio(bio.get(), "PUBLIC KEY", "", der, length) > 0;
    OPENSSL_free(der);
    if (!written) return cleared(std::string());
    return text_of(bio.get());
}

}  // namespace

bool read_certificates(std::string_view bytes, std::vector<Certificate> &out, std::string &why) {
    return read_pem_or_der<Certificate, PEM_read_bio_X509, d2i_X509>(bytes, out, "certificate", why);
}

bool record_of(X509 *cert, const char *type, Record &record, std::string &why) {
    return record_of(cert, X509_get0_pubkey(cert), type, record, why);
}

bool record_of(X509 *cert, EVP_PKEY *key, const char *type, Record &record, std::string &why) {
    record[kType] = type;
    record[kSerialNo] = serial_of(cert);
    record[kVersion] = std::to_string(X509_get_version(cert) + 1);

    const ASN1_BIT_STRING *signature = nullptr;
    const X509_ALGOR *signature_algorithm = nullptr;
    X509_get0_signature(&signature, &signature_algorithm, cert);
    const ASN1_OBJECT *signature_object = nullptr;
    X509_ALGOR_get0(&signature_object, nullptr, nullptr, signature_algorithm);
    record[kSignAlgorithm] = object_name(signature_object);

    record[kKey] = public_key_pem(cert, key);
    record[kKeyLen] = key ? std::to_string(EVP_PKEY_get_bits(key)) : "";
    ASN1_OBJECT *key_object = nullptr;
    X509_PUBKEY_get0_param(&key_object, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert));
    record[kKeyAlgorithm] = object_name(key_object);
    ERR_clear_error();

    if (!name_parts(X509_get_subject_name(cert), record, kSubjectC, "subject", why)) return false;
    if (!name_parts(X509_get_issuer_name(cert), record, kIssuerC, "issuer", why)) return false;

    record[kNotBefore] = iso_time(X509_get0_notBefore(cert));
    record[kNotAfter] = iso_time(X509_get0_notAfter(cert));
    if (record[kNotBefore].empty() || record[kNotAfter].empty())
        return refuse(why, "the validity period cannot be read");
    record[kSignature] = lower_case(hex(signature->data, static_cast<std::size_t>(signature->length)));
    record[kKeyUsage] = extension_text(cert, NID_key_usage);
    record[kExtKeyUsage] = extension_text(cert, NID_ext_key_usage);
    record[kPem] = pem_text(cert);
    return true;
}

std::string fingerprint(X509 *cert) {
    unsigned char *der = nullptr;
    int length = i2d_X509(cert, &der);
    if (length < 0) return cleared(std::string());
    Text digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, der, static_cast<gsize>(length)));
    OPENSSL_free(der);
    return digest.get();
}

std::string fingerprint_of_pem(const std::string &pem) {
    std::vector<Certificate> certificates;
    std::string why;
    if (!read_certificates(pem, certificates, why) || certificates.size() != 1) return "";
    return fingerprint(certificates[0].get());
}

std::size_t der_size(X509 *cert) {
    int length = i2d_X509(cert, nullptr);
    return length < 0 ? cleared(SIZE_MAX) : static_cast<std::size_t>(length);
}

long long seconds_left(X509 *cert, std::time_t now) {
    Asn1Time at(ASN1_TIME_set(nullptr, now));
    int days = 0, seconds = 0;
    if (!at || !ASN1_TIME_diff(&days, &seconds, at.get(), X509_get0_notAfter(cert))) return cleared(0LL);
    return static_cast<long long>(days) * 86400 + seconds;
}

std::string subject_line(X509 *cert) { return name_line(X509_get_subject_name(cert)); }

std::string subject_hash(X509 *cert) { return name_hash(X509_get_subject_name(cert)); }

std::string pem_text(X509 *cert) {
    Bio bio = memory_bio();
    PEM_write_bio_X509(bio.get(), cert);
    return text_of(bio.get());
}

namespace {

// OpenSSL checks every certificate of the chain against its issuer's list
// and fails one whose issuer has none; that is a failure only where lists
// are required, or where one of the lists is that issuer's and OpenSSL could
// still not use it. The chain's last certificate is its anchor, trusted as
// installed.
int pass_missing_lists(int ok, X509_STORE_CTX *context) {
    if (ok || X509_STORE_CTX_get_error(context) != X509_V_ERR_UNABLE_TO_GET_CRL) return ok;
    const auto *revocation = static_cast<const RevocationCheck *>(X509_STORE_CTX_get_app_data(context));
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(context);
    int depth = X509_STORE_CTX_get_error_depth(context);
    if (depth + 1 >= sk_X509_num(chain)) return 1;
    if (revocation->required) return 0;
    X509 *issuer = sk_X509_value(chain, depth + 1);
    return std::none_of(revocation->lists.begin(), revocation->lists.end(),
                        [issuer](X509_CRL *list) { return issued_by(list, issuer); });
}

}  // namespace

Verification verify_chain(X509 *leaf, const std::vector<X509 *> &intermediates, const std::vector<X509 *> &anchors,
                          std::optional<std::time_t> at, const RevocationCheck &revocation) {
    Verification result;
    X509Store store(X509_STORE_new());
    for (X509 *anchor : anchors) X509_STORE_add_cert(store.get(), anchor);
    for (X509_CRL *list : revocation.lists) X509_STORE_add_crl(store.get(), list);
    ERR_clear_error();  // an anchor given twice is no failure
    // Every anchor of the store may end a chain, not only self-signed roots.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    if (!revocation.lists.empty() || revocation.required) {
        X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        X509_STORE_set_verify_cb(store.get(), pass_missing_lists);
    }

    CertificateList untrusted(sk_X509_new_null());
    for (X509 *cert : intermediates) sk_X509_push(untrusted.get(), cert);

    X509StoreContext context(X509_STORE_CTX_new());
    if (!X509_STORE_CTX_init(context.get(), store.get(), leaf, untrusted.get())) {
        result.reason = openssl_reason("cannot set up the verification");
        return result;
    }
    if (at) X509_STORE_CTX_set_time(context.get(), 0, *at);
    X509_STORE_CTX_set_app_data(context.get(), const_cast<RevocationCheck *>(&revocation));
    result.verified = X509_verify_cert(context.get()) == 1;
    if (!result.verified) result.reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
    CertificateChain chain(X509_STORE_CTX_get1_chain(context.get()));
    for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i)
        result.chain.push_back(subject_line(sk_X509_value(chain.get(), i)));
    ERR_clear_error();
    return result;
}

}  // namespace tool
