// Storing one certificate's properties record, refusing a second certificate
// with the same serial number and issuer.

#include <algorithm>
#include <array>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "errors/report.h"
#include "handles/glib_ptr.h"
#include "key_files/key_file_io.h"
#include "key_files/written_key_file.h"
#include "lock/lock_hold.h"
#include "name_codec.h"
#include "properties/read_step.h"

namespace cert_util {
namespace {

enum class Scan { clear, duplicate, failed };

// Compares the identity of every stored record with the new one. A record's
// keys are read one by one and only while all before them were equal, so a
// record that differs early is never asked for keys it may lack.
Scan find_duplicate(GKeyFile *store, const RecordValues &values) {
    Strv groups(g_key_file_get_groups(store, nullptr));
    PtrArray scratch(g_ptr_array_new_full(kIdentityFields.size(), g_free));

    for (gchar **group = groups.get(); *group; ++group) {
        bool duplicate = true;
        for (std::size_t k = 0; k < kIdentityFields.size() && duplicate; ++k) {
            const std::size_t field = kIdentityFields[k];
            if (read_record_value(scratch.get(), store, *group, kRecordKeys[field]) != 0) return Scan::failed;
            // NULL arguments are compared as passed: an absent value never
            // equals a stored one, not even the "" that an absent value is stored as.
            const auto *stored = static_cast<const char *>(g_ptr_array_index(scratch.get(), k));
            duplicate = g_strcmp0(values[field], stored) == 0;
        }
        g_ptr_array_remove_range(scratch.get(), 0, scratch->len);
        if (duplicate) return Scan::duplicate;
    }
    return Scan::clear;
}

int store_record(const char *id, const RecordValues &values) {
    const char *path = cert_util_get_properties_conf_full();
    // Held until after the sync, so that the scan and the write are one step
    // for every other writer and reader of the store.
    LockHold lock(path);
    if (!lock.held()) return 1;

    KeyFile store = new_key_file();
    ErrorSlot err;
    // An empty store file is a store without records.
    if (load_key_file(store.get(), path, G_KEY_FILE_KEEP_COMMENTS, err.out()) == LoadResult::failed)
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to open file '%s', %d %s", path, err->code,
                              err->message);
    err.clear();

    switch (find_duplicate(store.get(), values)) {
    case Scan::failed:
        return 1;
    case Scan::duplicate:
        return report_failure(CERT_UTIL_ERR_ALREADY_INSTALLED, "This certificate is already installed");
    case Scan::clear:
        break;
    }

    Text group(name_codec_encode(id));
    for (std::size_t i = 0; i < kRecordSize; ++i)
        g_key_file_set_string(store.get(), group.get(), kRecordKeys[i], values[i] ? values[i] : "");

    if (!replace_key_file(store.get(), path, err.out()))
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to add update to '%s': %d %s", path, err->code,
                              err->message);

    // A store left with the wrong owner still works for this caller: only the mode decides.
    WrittenKeyFile written(path);
    if (!written.opened()) return 1;
    written.give_to_store_accounts();
    if (written.set_store_mode() != 0) return 1;
    flush_and_sync();
    return 0;
}

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_set_properties(const char *id, const char *type, const char *serial_no, const char *version,
                             const char *sign_algorithm, const char *key, const char *key_len,
                             const char *key_algorithm, const char *s_C, const char *s_ST, const char *s_L,
                             const char *s_O, const char *s_OU, const char *s_CN, const char *i_C, const char *i_ST,
                             const char *i_L, const char *i_O, const char *i_OU, const char *i_CN,
                             const char *not_before, const char *not_after, const char *signature,
                             const char *key_usage, const char *ext_key_usage, const char *pem) noexcept {
    // Without an id there is no group to store under; GLib would refuse the
    // keys silently and the call would look successful.
    g_return_val_if_fail(id != nullptr, 1);
    const RecordValues values = {
        type, serial_no,  version,   sign_algorithm, key,       key_len,       key_algorithm, s_C, s_ST,
        s_L,  s_O,        s_OU,      s_CN,           i_C,       i_ST,          i_L,           i_O, i_OU,
        i_CN, not_before, not_after, signature,      key_usage, ext_key_usage, pem,
    };
    // Stored, such a value would come back cut, or make every later duplicate
    // scan and every read of the record fail. Refused before the lock, so it
    // never waits.
    if (!std::all_of(values.begin(), values.end(), reads_back_whole)) return refuse_parameter(__func__);
    return store_record(id, values);
}

}  // extern "C"
