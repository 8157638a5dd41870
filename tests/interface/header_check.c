/* Compiled as C11 only: the public header must be usable from C. */
#include "cert_util.h"

int header_check_uses_c(void);
int header_check_uses_c(void) { return cert_util_max_id_len(); }
