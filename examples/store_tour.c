/* A short tour of the library, as a certificate-management program would use
 * it: install a certificate in the index and the properties store, list and
 * read it back, see a second copy refused, and remove it again.
 *
 * It changes the store below /etc/certs: run it inside scripts/sandbox. */
#include <stdio.h>

#include "cert_util.h"

/* Stored as the last value of the record; both marker lines must stay, since main() cuts out the
   text between them and gets NULL if either is missing. */
static const char kPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBszCCAVmgAwIBAgIUTm90IGEgcmVhbCBjZXJ0aWZpY2F0ZTAKBggqhkjOPQQD\n"
    "AjAfMR0wGwYDVQQDDBRFeGFtcGxlIERldmljZSBUZXN0\n"
    "-----END CERTIFICATE-----\n";

/* Only the id varies between calls, so a second call repeats the identity of the first, its serial
   number and issuer. */
static int store(const char *id) {
    /* The values go by position in record order, and as all are strings, two swapped ones would
       still compile. */
    return cert_util_set_properties(id, cert_util_type_cert(), "4E6F74", "3", "ecdsa-with-SHA256", "04ab...", "256",
                                    "id-ecPublicKey", "DE", "Bavaria", "Munich", "Example GmbH", "Devices",
                                    "device-42.example", "DE", "Bavaria", "Munich", "Example GmbH", "PKI",
                                    "Example Root CA", "Jan  1 00:00:00 2026 GMT", "Jan  1 00:00:00 2036 GMT",
                                    "30:45:02:20", "Digital Signature", "TLS Web Server Authentication", kPem);
}

/* Prints the recorded error before clearing it, so that a later report can't show an old one. */
static void say_why(const char *what) {
    printf("%s failed: code %u, \"%s\"\n", what, (unsigned)cert_util_error_code(), cert_util_error_msg());
    cert_util_clear_error();
}

/* The two arrays run in parallel: entry i of one belongs to entry i of the other. */
static void list_index(void) {
    GPtrArray *ids = NULL, *files = NULL;
    if (cert_util_get_ids_and_file_names(&ids, &files) == 0)
        for (guint i = 0; i < ids->len; ++i)
            printf("  index: %s -> %s\n", (char *)g_ptr_array_index(ids, i), (char *)g_ptr_array_index(files, i));
    else
        say_why("listing");
    cert_util_ptr_array_destroy(ids);
    cert_util_ptr_array_destroy(files);
}

int main(void) {
    const char *id = "device cert #1";
    printf("store root: %s\nindex:      %s\nproperties: %s\n\n", cert_util_get_cert_root_path(),
           cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full());

    /* Both checks return 0 for accepted input and come before the first write, so a refusal here
       leaves the store unchanged. */
    if (cert_util_validate_id(id) != 0 ||
        cert_util_validate_dn("Bavaria", "Munich", "Example GmbH", "Devices", "device-42.example") != 0) {
        fprintf(stderr, "input refused\n");
        return 1;
    }

    /* The record is stored only once the index entry is in, so the error reported belongs to the
       call that failed. */
    if (cert_util_add_cert_to_cnf(id, "device-cert-1.pem") != 0 || store(id) != 0) {
        say_why("installing");
        return 1;
    }
    printf("installed '%s'\n", id);
    list_index();

    GPtrArray *cn = g_ptr_array_new(), *issuer = g_ptr_array_new(), *pem = g_ptr_array_new();
    /* The first array position is for the ids and the 25 values follow, so the subject CN, value
       13, is the 14th array; NULL skips a column. */
    if (cert_util_get_properties(id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                 cn, NULL, NULL, NULL, NULL, NULL, issuer, NULL, NULL, NULL, NULL, NULL, pem) == 0) {
        /* The body comes back as a new string without spaces or line feeds, which the caller
           frees. */
        char *body = cert_util_remove_pem_headers(g_ptr_array_index(pem, 0), "-----BEGIN CERTIFICATE-----",
                                                  "-----END CERTIFICATE-----");
        printf("  subject CN %s, issued by %s\n  PEM body %s\n", (char *)g_ptr_array_index(cn, 0),
               (char *)g_ptr_array_index(issuer, 0), body);
        g_free(body);
    } else {
        say_why("reading");
    }
    cert_util_ptr_array_destroy(cn);
    cert_util_ptr_array_destroy(issuer);
    cert_util_ptr_array_destroy(pem);

    /* The same serial number and issuer under another id: refused. */
    if (store("copy of cert #1") != 0) say_why("installing a copy");

    /* Takes out the index entry and the record together, and also returns nonzero when the entry
       had no record. */
    if (cert_util_remove_cert_from_cnf(id) != 0) {
        say_why("removing");
        return 1;
    }
    printf("removed '%s'\n", id);
    list_index();

    /* NULL is the expected answer here, so a good run ends with a "failed" line; g_free() accepts
       NULL. */
    char *file = cert_util_get_file_from_id(id);
    if (!file) say_why("looking up the removed id");
    g_free(file);
    return 0;
}
