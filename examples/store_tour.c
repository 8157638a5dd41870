/* A short tour of the library: where the store lives, and how a failure
 * tells its reason. Run it inside scripts/sandbox, never on a device's store
 * unless that is what you mean. */
#include <stdio.h>

#include "cert_util.h"

int main(void) {
    printf("store root:        %s\n", cert_util_get_cert_root_path());
    printf("certificate index: %s\n", cert_util_get_cert_conf_full());
    printf("properties store:  %s\n", cert_util_get_properties_conf_full());
    printf("longest id:        %d characters\n", cert_util_max_id_len());

    int fd = -1;
    if (cert_util_lock(&fd, cert_util_get_properties_conf_full()) != 0) {
        fprintf(stderr, "could not take the certificate service lock\n");
        return 1;
    }
    printf("took the certificate service lock\n");
    cert_util_unlock(fd);

    cert_util_clear_error();
    cert_util_error_code_msg(400, "Parameter to 'store_tour'");
    printf("recorded error:    %u %s\n", (unsigned)cert_util_error_code(), cert_util_error_msg());
    cert_util_clear_error();
    return 0;
}
