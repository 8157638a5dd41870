// Owning handles for what GLib, OpenSSL and the library hand out, so that
// every way out of a function releases what it made.
#pragma once

#include <memory>

#include <glib.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "cert_util.h"

namespace tool {

template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T *p) const noexcept {
        Release(p);
    }
};

using Text = std::unique_ptr<gchar, Releaser<g_free>>;
using Strv = std::unique_ptr<gchar *, Releaser<g_strfreev>>;
using Error = std::unique_ptr<GError, Releaser<g_error_free>>;
using Directory = std::unique_ptr<GDir, Releaser<g_dir_close>>;
using KeyFile = std::unique_ptr<GKeyFile, Releaser<g_key_file_unref>>;
using DateTime = std::unique_ptr<GDateTime, Releaser<g_date_time_unref>>;
using OptionContext = std::unique_ptr<GOptionContext, Releaser<g_option_context_free>>;

// A string array of the library's, released with the library's own releaser.
using LibraryArray = std::unique_ptr<GPtrArray, Releaser<cert_util_ptr_array_destroy>>;
inline LibraryArray new_library_array() { return LibraryArray(g_ptr_array_new()); }

using Certificate = std::unique_ptr<X509, Releaser<X509_free>>;
using PublicKey = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY_free>>;
using Bio = std::unique_ptr<BIO, Releaser<BIO_free_all>>;
using X509Store = std::unique_ptr<X509_STORE, Releaser<X509_STORE_free>>;
using X509StoreContext = std::unique_ptr<X509_STORE_CTX, Releaser<X509_STORE_CTX_free>>;
using Asn1Time = std::unique_ptr<ASN1_TIME, Releaser<ASN1_TIME_free>>;
using Asn1Integer = std::unique_ptr<ASN1_INTEGER, Releaser<ASN1_INTEGER_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Releaser<BN_free>>;
using RevocationList = std::unique_ptr<X509_CRL, Releaser<X509_CRL_free>>;

inline void free_certificates(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
inline void free_stack_only(STACK_OF(X509) * stack) { sk_X509_free(stack); }
// A chain that owns its certificates, and a list that only points to them.
using CertificateChain = std::unique_ptr<STACK_OF(X509), Releaser<free_certificates>>;
using CertificateList = std::unique_ptr<STACK_OF(X509), Releaser<free_stack_only>>;

}  // namespace tool
