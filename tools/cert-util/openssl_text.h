// OpenSSL's values as the tool shows them, for certificates and revocation
// lists alike.
#pragma once

#include <string>

#include <openssl/asn1.h>
#include <openssl/x509.h>

namespace tool {

// "YYYY-MM-DDTHH:MM:SSZ"; "" for a time that cannot be read.
std::string iso_time(const ASN1_TIME *time);

// A one-line name for people, as "CN = ..., O = ...".
std::string name_line(const X509_NAME *name);

// OpenSSL's hash of a name, 8 lower-case hex digits, as `openssl x509 -hash`
// prints it and its directory lookup names files; "" where it fails.
std::string name_hash(const X509_NAME *name);

// OpenSSL's reason for its latest failure, or `fallback`; the error queue
// is cleared.
std::string openssl_reason(const char *fallback);

}  // namespace tool
