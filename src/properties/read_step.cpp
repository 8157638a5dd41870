#include "properties/read_step.h"

#include "cert_util.h"
#include "errors/report.h"
#include "handles/glib_ptr.h"

namespace cert_util {

int read_record_value(GPtrArray *target, GKeyFile *store, const char *group, const char *key) noexcept {
    if (!target) return 0;

    ErrorSlot err;
    gchar *value = g_key_file_get_string(store, group, key, err.out());
    // A value with a bad escape comes back cut short together with an error:
    // that is a failed read, and the fragment must not reach the caller.
    if (err) {
        g_free(value);
        value = nullptr;
    }
    g_ptr_array_add(target, value);
    if (!err) return 0;

    return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to read value from key '%s' of group '%s': %d %s", key,
                          group, err->code, err->message);
}

}  // namespace cert_util
