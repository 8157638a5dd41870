/*
 * Turns OpenSSL's times, names and errors into strings that the caller owns. iso_time() and
 * name_hash() empty the error queue when they fail, so openssl_reason() has to be called before
 * them to report an earlier failure.
 */
#include "openssl_text.h"

#include <cstdio>
#include <ctime>

#include <openssl/bio.h>
#include <openssl/err.h>

#include "handles.h"

namespace tool {

std::string iso_time(const ASN1_TIME *time) {
    struct tm tm {};
    if (!time || !ASN1_TIME_to_tm(time, &tm)) {
        ERR_clear_error();
        return "";
    }
    char out[64];
    // tm counts years from 1900 and months from 0: 124 and 0 give "2024-01".
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

std::string name_line(const X509_NAME *name) {
    Bio bio(BIO_new(BIO_s_mem()));
    // Without ASN1_STRFLGS_ESC_MSB, non-ASCII letters stay readable instead of becoming backslash
    // escapes.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string name_hash(const X509_NAME *name) {
    int ok = 0;
    unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    if (!ok) {
        ERR_clear_error();
        return "";
    }
    char out[16];
    std::snprintf(out, sizeof out, "%08lx", hash);
    return out;
}

std::string openssl_reason(const char *fallback) {
    const char *reason = ERR_reason_error_string(ERR_peek_last_error());
    std::string text = reason ? reason : fallback;
    ERR_clear_error();
    return text;
}

}  // namespace tool
