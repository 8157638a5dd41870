#include "bulk_certificates.h"

#include <map>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "certificate.h"
#include "pem_or_der.h"

namespace tool {
namespace {

using LibraryContext = std::unique_ptr<OSSL_LIB_CTX, Releaser<OSSL_LIB_CTX_free>>;
using Provider = std::unique_ptr<OSSL_PROVIDER, Releaser<OSSL_PROVIDER_unload>>;
using DecoderContext = std::unique_ptr<OSSL_DECODER_CTX, Releaser<OSSL_DECODER_CTX_free>>;

// The size of OpenSSL's own buffer for the algorithm's name when it looks up
// the key decoders (OSSL_MAX_NAME_SIZE, which it does not publish): a longer
// name is cut as OpenSSL cuts it.
constexpr int kAlgorithmNameSize = 50;

// A decoder context gives its key to the place named when it was made; it
// keeps its decoders from one key to the next.
struct KeyDecoder {
    EVP_PKEY *decoded = nullptr;
    DecoderContext context;
};

class BulkReading {
public:
    BulkReading() : context_(OSSL_LIB_CTX_new()) {
        // A failure here leaves the default context in use, and nothing on
        // the error queue for the reading that follows.
        ERR_set_mark();
        // Without a provider loaded, the context would load the default one
        // at its first use.
        if (context_) null_provider_.reset(OSSL_PROVIDER_load(context_.get(), "null"));
        ERR_pop_to_mark();
    }

    // Null when the context cannot be had; certificates are then read in
    // OpenSSL's default context, keys and all.
    OSSL_LIB_CTX *context() const { return null_provider_ ? context_.get() : nullptr; }

    // The key as OpenSSL's reading of the certificate in its default
    // context would have decoded it. Like that reading, which decodes the
    // key only where it can, this leaves no failure behind.
    PublicKey key_of(X509 *certificate) {
        ERR_set_mark();
        PublicKey key = decode_key(certificate);
        ERR_pop_to_mark();
        return key;
    }

private:
    PublicKey decode_key(X509 *certificate) {
        // A key that an engine decodes, as the reading tries first, it has.
        if (EVP_PKEY *own = X509_get0_pubkey(certificate)) {
            EVP_PKEY_up_ref(own);
            return PublicKey(own);
        }
        X509_PUBKEY *info = X509_get_X509_PUBKEY(certificate);
        ASN1_OBJECT *algorithm = nullptr;
        char name[kAlgorithmNameSize];
        if (!X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, info) ||
            OBJ_obj2txt(name, sizeof name, algorithm, 0) <= 0)
            return nullptr;
        KeyDecoder &decoder = decoder_for(name);
        if (!decoder.context) return nullptr;
        // The key info as the certificate holds it, encoded again: the same
        // bytes, the very input that OpenSSL's own reading decodes. A decoder
        // that leaves bytes over cannot be had from one SubjectPublicKeyInfo;
        // it is taken as no key rather than as a refused certificate.
        unsigned char *der = nullptr;
        int length = i2d_X509_PUBKEY(info, &der);
        if (length <= 0) return nullptr;
        const unsigned char *next = der;
        auto left = static_cast<std::size_t>(length);
        decoder.decoded = nullptr;
        bool decoded = OSSL_DECODER_from_data(decoder.context.get(), &next, &left) == 1;
        PublicKey key(decoder.decoded);
        decoder.decoded = nullptr;
        OPENSSL_free(der);
        if (!decoded || left != 0) return nullptr;
        return key;
    }

    KeyDecoder &decoder_for(const char *algorithm) {
        std::unique_ptr<KeyDecoder> &decoder = decoders_[algorithm];
        if (!decoder) {
            decoder = std::make_unique<KeyDecoder>();
            decoder->context.reset(OSSL_DECODER_CTX_new_for_pkey(&decoder->decoded, "DER", "SubjectPublicKeyInfo",
                                                                 algorithm, EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
        }
        return *decoder;
    }

    LibraryContext context_;  // outlives its provider
    Provider null_provider_;
    std::map<std::string, std::unique_ptr<KeyDecoder>> decoders_;
};

// Made at the first bulk read, kept to the end of the process: a certificate
// read in the context points to it.
BulkReading &bulk_reading() {
    static BulkReading reading;
    return reading;
}

// d2i_X509 for a new certificate, in the context without algorithms.
X509 *certificate_from_der(X509 **, const unsigned char **in, long length) {
    return reinterpret_cast<X509 *>(
        ASN1_item_d2i_ex(nullptr, in, length, ASN1_ITEM_rptr(X509), bulk_reading().context(), nullptr));
}

// PEM_read_bio_X509 for a new certificate, step by step as OpenSSL takes it
// (the same blocks, the same failures), in the context without algorithms.
X509 *certificate_from_pem(BIO *bio, X509 **, pem_password_cb *callback, void *data) {
    unsigned char *der = nullptr;
    long length = 0;
    if (!PEM_bytes_read_bio(&der, &length, nullptr, PEM_STRING_X509, bio, callback, data)) return nullptr;
    const unsigned char *next = der;
    X509 *certificate = certificate_from_der(nullptr, &next, length);
    if (!certificate) ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    OPENSSL_free(der);
    return certificate;
}

}  // namespace

bool read_certificates_without_keys(std::string_view bytes, std::vector<Certificate> &out, std::string &why) {
    return read_pem_or_der<Certificate, certificate_from_pem, certificate_from_der>(bytes, out, "certificate", why);
}

bool read_certificates_in_bulk(std::string_view bytes, std::vector<CertificateWithKey> &out, std::string &why) {
    std::vector<Certificate> certificates;
    if (!read_certificates_without_keys(bytes, certificates, why)) return false;
    for (Certificate &certificate : certificates) {
        PublicKey key = bulk_reading().key_of(certificate.get());
        out.push_back({std::move(certificate), std::move(key)});
    }
    return true;
}

std::string fingerprint_of_pem_in_bulk(const std::string &pem) {
    std::vector<Certificate> certificates;
    std::string why;
    if (!read_certificates_without_keys(pem, certificates, why) || certificates.size() != 1) return "";
    return fingerprint(certificates[0].get());
}

}  // namespace tool
