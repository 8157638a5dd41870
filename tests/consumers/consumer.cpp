// A C++ program that takes cert_util from its installed copy: stores a
// record, reads it back into arrays that it owns through std::unique_ptr,
// and sees a second copy of the certificate refused. Exits 0 only when every
// step behaves as documented.
//
// It changes the store below /etc/certs: run it inside scripts/sandbox.
#include <cert_util.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct ArrayDestroy {
    void operator()(GPtrArray *array) const noexcept { cert_util_ptr_array_destroy(array); }
};
using StringArray = std::unique_ptr<GPtrArray, ArrayDestroy>;

int failed(const char *what) {
    std::fprintf(stderr, "c++ consumer: %s (code %u, \"%s\")\n", what, static_cast<unsigned>(cert_util_error_code()),
                 cert_util_error_msg());
    return 1;
}

// The serial number and all six issuer values are given: an absent one
// never matches a stored record.
int store(const char *id) noexcept {
    return cert_util_set_properties(id, cert_util_type_ca(), "0A1B", "3", nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, "c++ consumer", "DE", "Bavaria",
                                    "Munich", "Consumers", "PKI", "Consumer Root", nullptr, nullptr, nullptr,
                                    nullptr, nullptr, "PEM TEXT");
}

}  // namespace

int main() {
    if (store("consumer.cpp") != 0) return failed("storing the record");

    StringArray ids(g_ptr_array_new());
    StringArray issuer(g_ptr_array_new());
    StringArray pem(g_ptr_array_new());
    if (cert_util_get_properties("consumer.cpp", ids.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, issuer.get(), nullptr, nullptr, nullptr, nullptr,
                                 nullptr, pem.get()) != 0)
        return failed("reading the record back");
    if (ids->len != 1 ||
        std::strcmp(static_cast<const char *>(g_ptr_array_index(ids.get(), 0)), "consumer.cpp") != 0 ||
        std::strcmp(static_cast<const char *>(g_ptr_array_index(issuer.get(), 0)), "Consumer Root") != 0 ||
        std::strcmp(static_cast<const char *>(g_ptr_array_index(pem.get(), 0)), "PEM TEXT") != 0)
        return failed("the record read back differs");

    cert_util_clear_error();
    if (store("copy of consumer.cpp") == 0 || cert_util_error_code() != CERT_UTIL_ERR_ALREADY_INSTALLED)
        return failed("a second copy was not refused with CERT_UTIL_ERR_ALREADY_INSTALLED");

    std::printf("c++ consumer: cert_util %s, store, read back, refuse a copy: ok\n", cert_util_version());
    return 0;
}
