/* A C11 program that takes cert_util from its installed copy: the version it
 * was built against, an index entry with its record, a lookup, a refused
 * lookup and the removal. Exits 0 only when every step behaves as documented.
 *
 * It changes the store below /etc/certs: run it inside scripts/sandbox. */
#include <stdio.h>
#include <string.h>

#include <cert_util.h>

#define STR_(x) #x
#define STR(x) STR_(x)

static int failed(const char *what) {
    fprintf(stderr, "c consumer: %s (code %u, \"%s\")\n", what, (unsigned)cert_util_error_code(),
            cert_util_error_msg());
    return 1;
}

int main(void) {
    const char *built = STR(CERT_UTIL_VERSION_MAJOR) "." STR(CERT_UTIL_VERSION_MINOR) "." STR(
        CERT_UTIL_VERSION_MICRO);
    if (strcmp(cert_util_version(), built) != 0) return failed("library version differs from the header's");

    const char *id = "consumer.c";
    if (cert_util_add_cert_to_cnf(id, "consumer-c.pem") != 0) return failed("adding to the index");
    if (cert_util_set_properties(id, cert_util_type_cert(), "01", "3", NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                 NULL, NULL, "c consumer", NULL, NULL, NULL, NULL, NULL, "c consumer", NULL, NULL,
                                 NULL, NULL, NULL, NULL) != 0)
        return failed("storing the record");

    char *file = cert_util_get_file_from_id(id);
    int same = file && strcmp(file, "consumer-c.pem") == 0;
    g_free(file);
    if (!same) return failed("looking the id up");

    cert_util_clear_error();
    if (cert_util_get_file_from_id("no such id") != NULL || cert_util_error_code() != CERT_UTIL_ERR_UNKNOWN_CERT)
        return failed("an unknown id was not refused with CERT_UTIL_ERR_UNKNOWN_CERT");
    cert_util_clear_error();

    if (cert_util_remove_cert_from_cnf(id) != 0) return failed("removing");
    printf("c consumer: cert_util %s, add, look up, refuse, remove: ok\n", cert_util_version());
    return 0;
}
