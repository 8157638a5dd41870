// Reading properties records back into the caller's string arrays: every
// record, or the record of one id.

#include <array>
#include <cstring>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "errors/report.h"
#include "handles/glib_ptr.h"
#include "key_files/key_file_io.h"
#include "lock/lock_hold.h"
#include "name_codec.h"
#include "properties/read_step.h"

namespace cert_util {
namespace {

// Appends the group's id and its values to the arrays that are given. Stops
// at the first value that cannot be read, leaving what was appended.
int read_record(GKeyFile *store, const char *group, GPtrArray *ids, const RecordArrays &arrays) {
    // A stored name that no id encodes to still gets its element: NULL.
    if (ids) g_ptr_array_add(ids, name_codec_decode(group));
    for (std::size_t i = 0; i < kRecordSize; ++i)
        if (read_record_value(arrays[i], store, group, kRecordKeys[i]) != 0) return 1;
    return 0;
}

int read_records(const char *id, GPtrArray *ids, const RecordArrays &arrays) {
    const char *path = cert_util_get_properties_conf_full();
    LockHold lock(path);
    if (!lock.held()) return 1;

    KeyFile store = new_key_file();
    ErrorSlot err;
    switch (load_key_file(store.get(), path, G_KEY_FILE_KEEP_COMMENTS, err.out())) {
    case LoadResult::loaded:
        break;
    case LoadResult::empty:
        // An empty store has no records: all of them is none, one of them is missing.
        if (!id) return 0;
        [[fallthrough]];
    case LoadResult::failed:
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to open file '%s', %s", path, err->message);
    }

    Text encoded(id ? name_codec_encode(id) : nullptr);
    // A codec that cannot name the id gives a name that matches no group.
    const char *wanted = encoded ? encoded.get() : "";
    bool found = id == nullptr;

    Strv groups(g_key_file_get_groups(store.get(), nullptr));
    for (gchar **group = groups.get(); *group; ++group) {
        if (id) {
            if (std::strcmp(wanted, *group) != 0) continue;
            found = true;
        }
        if (read_record(store.get(), *group, ids, arrays) != 0) return 1;
    }

    if (!found) return report_failure(CERT_UTIL_ERR_GENERAL, "Unknown certificate id '%s'", id);
    return 0;
}

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_get_properties(const char *id, GPtrArray *ids, GPtrArray *type, GPtrArray *serial_no,
                             GPtrArray *version, GPtrArray *sign_algorithm, GPtrArray *key, GPtrArray *key_len,
                             GPtrArray *key_algorithm, GPtrArray *s_C, GPtrArray *s_ST, GPtrArray *s_L,
                             GPtrArray *s_O, GPtrArray *s_OU, GPtrArray *s_CN, GPtrArray *i_C, GPtrArray *i_ST,
                             GPtrArray *i_L, GPtrArray *i_O, GPtrArray *i_OU, GPtrArray *i_CN, GPtrArray *not_before,
                             GPtrArray *not_after, GPtrArray *signature, GPtrArray *key_usage,
                             GPtrArray *ext_key_usage, GPtrArray *pem) noexcept {
    const RecordArrays arrays = {
        type, serial_no,  version,   sign_algorithm, key,       key_len,       key_algorithm, s_C, s_ST,
        s_L,  s_O,        s_OU,      s_CN,           i_C,       i_ST,          i_L,           i_O, i_OU,
        i_CN, not_before, not_after, signature,      key_usage, ext_key_usage, pem,
    };
    return read_records(id, ids, arrays);
}

}  // extern "C"
