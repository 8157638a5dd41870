// Certificates read in bulk for their records, as an import reads a bundle.
//
// While OpenSSL reads a certificate it decodes the public key, and for that
// looks up its key decoders anew each time: for a bundle, most of an import's
// instructions. These certificates are read in a library context that holds
// no algorithms, where that lookup finds nothing at once, and each key is
// decoded apart, by decoders looked up once for each key algorithm with the
// arguments that OpenSSL's own reading gives them. For a single certificate
// with its key that is no gain: the context and the decoders cost more than
// one lookup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "handles.h"

namespace tool {

struct CertificateWithKey {
    // Its fields as read_certificates gives them, but X509_get0_pubkey()
    // may give nullptr: the key is `key`, and the certificate is not for
    // verifying signatures.
    Certificate certificate;
    PublicKey key;  // nullptr for a key that OpenSSL cannot use
};

// As read_certificates: the same certificates, or the same refusal.
bool read_certificates_in_bulk(std::string_view bytes, std::vector<CertificateWithKey> &out, std::string &why);

// The same for certificates whose key is not needed (their fingerprints,
// their dates): none is decoded. For one certificate too, this costs less
// than OpenSSL's own reading, unless the process has decoded a key before
// (OpenSSL has then paid for setting up its decoders already).
bool read_certificates_without_keys(std::string_view bytes, std::vector<Certificate> &out, std::string &why);

// As fingerprint_of_pem, read without the key.
std::string fingerprint_of_pem_in_bulk(const std::string &pem);

}  // namespace tool
