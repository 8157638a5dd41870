// The version that this copy of the library was built as.

#include "cert_util.h"

#define CERT_UTIL_STR_(x) #x
#define CERT_UTIL_STR(x) CERT_UTIL_STR_(x)

extern "C" {

const char *cert_util_version(void) noexcept {
    return CERT_UTIL_STR(CERT_UTIL_VERSION_MAJOR) "." CERT_UTIL_STR(CERT_UTIL_VERSION_MINOR) "." CERT_UTIL_STR(
        CERT_UTIL_VERSION_MICRO);
}

}  // extern "C"
