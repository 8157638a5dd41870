// Storing one certificate's properties record, refusing a second certificate
// with the same serial number and issuer.

#include <algorithm>
#include <array>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "errors/report.h"
#include "handles/glib_ptr.h"
#include "key_files/key_file_io.h"
#include "lock/lock_hold.h"
#include "name_codec.h"
#include "properties/duplicate_rule.h"
#include "properties/store_file.h"

namespace cert_util {
namespace {

int store_record(const char *id, const RecordValues &values) {
    const char *path = cert_util_get_properties_conf_full();
    // Held until after the sync, so that the scan and the write are one step
    // for every other writer and reader of the store.
    LockHold lock(path);
    if (!lock.held()) return 1;

    KeyFile store = new_key_file();
    if (load_store_for_change(store.get(), path) != 0) return 1;

    switch (find_duplicate(store.get(), values)) {
    case Scan::failed:
        return 1;
    case Scan::duplicate:
        return report_duplicate();
    case Scan::clear:
        break;
    }

    Text group(name_codec_encode(id));
    put_record(store.get(), group.get(), values);
    if (!replace_store(store.get(), path)) return 1;
    return finish_store_write(path);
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
