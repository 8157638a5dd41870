// Adding an entry to the certificate index, and removing one together with
// the certificate's properties record.
//
// Both read, change and replace whole files, so each holds the certificate
// service lock on every file it rewrites, from before the load until its last
// step: otherwise two changes that overlap lose one of them. Locks are always
// taken index first, properties second, so two removals cannot deadlock.

#include "cert_util.h"
#include "errors/report.h"
#include "handles/glib_ptr.h"
#include "key_files/key_file_io.h"
#include "key_files/written_key_file.h"
#include "lock/lock_hold.h"
#include "name_codec.h"

namespace cert_util {
namespace {

// Loads a store file for a change. A zero-byte file is a failed load here,
// as are files that cannot be read or parsed.
bool load_for_change(GKeyFile *key_file, const char *path, ErrorSlot &err) {
    return load_key_file(key_file, path, G_KEY_FILE_NONE, err.out()) == LoadResult::loaded;
}

int report_open_failure(const char *path, const ErrorSlot &err) {
    return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to open file '%s', %d %s", path, err->code, err->message);
}

// The lock has logged why; this records that the change could not go on.
int report_lock_failure(const char *path) {
    return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to lock file '%s'", path);
}

int report_update_failure(const char *path, const ErrorSlot &err) {
    return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to add update '%s': %d %s", path, err->code, err->message);
}

// Loads the index for a change under `lock`. The load runs even when the
// lock could not be taken, so that a missing or unreadable index is reported
// as such; a loaded index whose lock was not taken is reported as unlocked.
// Empty when the change cannot go on.
KeyFile load_locked_index(const LockHold &lock, const char *path) {
    KeyFile index = new_key_file();
    ErrorSlot err;
    if (!load_for_change(index.get(), path, err)) {
        report_open_failure(path, err);
        return nullptr;
    }
    if (!lock.held()) {
        report_lock_failure(path);
        return nullptr;
    }
    return index;
}

// The steps after an addition has replaced the index: sync, mode, owner.
// Returns 1 when the mode is not set (reported).
int finish_added_index(const char *path) {
    flush_and_sync();
    WrittenKeyFile written(path);
    if (!written.opened() || written.set_store_mode() != 0) return 1;
    written.give_to_store_accounts();
    return 0;
}

// True for an item that a single addition would store.
bool addable(const char *id, const char *file_name) { return id && file_name && reads_back_whole(file_name); }

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_add_cert_to_cnf(const char *id, const char *file_name) noexcept {
    g_return_val_if_fail(id != nullptr, 1);
    g_return_val_if_fail(file_name != nullptr, 1);
    // Stored, such a name would come back cut, or make every later listing
    // and lookup fail.
    if (!reads_back_whole(file_name)) return refuse_parameter(__func__);
    const char *index_path = cert_util_get_cert_conf_full();

    LockHold lock(index_path);
    KeyFile index = load_locked_index(lock, index_path);
    if (!index) return 1;

    Text key(name_codec_encode(id));
    g_key_file_set_string(index.get(), cert_util_get_cert_grp(), key.get(), file_name);

    ErrorSlot err;
    if (!replace_key_file(index.get(), index_path, err.out())) return report_update_failure(index_path, err);
    return finish_added_index(index_path);
}

int cert_util_add_certs_to_cnf(size_t count, const char *const *ids, const char *const *file_names,
                               uint32_t *results) noexcept {
    if (count == 0) return 0;
    g_return_val_if_fail(ids != nullptr, 1);
    g_return_val_if_fail(file_names != nullptr, 1);
    g_return_val_if_fail(results != nullptr, 1);
    // Every item not refused here is not in the index until the write is done.
    bool left = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (addable(ids[i], file_names[i])) {
            results[i] = CERT_UTIL_ERR_GENERAL;
            left = true;
            continue;
        }
        results[i] = CERT_UTIL_ERR_INVALID_PARAM;
        refuse_parameter(__func__);
    }
    // Every item refused: the batch is over before the lock.
    if (!left) return 0;
    const char *index_path = cert_util_get_cert_conf_full();

    LockHold lock(index_path);
    KeyFile index = load_locked_index(lock, index_path);
    if (!index) return 1;

    for (std::size_t i = 0; i < count; ++i) {
        if (results[i] == CERT_UTIL_ERR_INVALID_PARAM) continue;
        Text key(name_codec_encode(ids[i]));
        g_key_file_set_string(index.get(), cert_util_get_cert_grp(), key.get(), file_names[i]);
    }
    // A failed replacement leaves the old index: the results stay "not stored".
    ErrorSlot err;
    if (!replace_key_file(index.get(), index_path, err.out())) return report_update_failure(index_path, err);
    for (std::size_t i = 0; i < count; ++i)
        if (results[i] != CERT_UTIL_ERR_INVALID_PARAM) results[i] = 0;
    return finish_added_index(index_path);
}

int cert_util_remove_cert_from_cnf(const char *id) noexcept {
    g_return_val_if_fail(id != nullptr, 1);
    const char *index_path = cert_util_get_cert_conf_full();
    const char *properties_path = cert_util_get_properties_conf_full();

    LockHold index_lock(index_path);
    KeyFile index = load_locked_index(index_lock, index_path);
    if (!index) return 1;

    Text key(name_codec_encode(id));
    ErrorSlot err;
    if (!g_key_file_remove_key(index.get(), cert_util_get_cert_grp(), key.get(), err.out()))
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to delete key '%s', %d %s", key.get(), err->code,
                              err->message);

    // Taken before the index is rewritten, so that a busy store leaves both
    // files as they were. A store that does not exist cannot be locked; its
    // removal goes on, and the failed load is reported once the entry has
    // left the index.
    LockHold properties_lock(properties_path);
    if (!properties_lock.held() && g_file_test(properties_path, G_FILE_TEST_EXISTS))
        return report_lock_failure(properties_path);

    if (!replace_key_file(index.get(), index_path, err.out())) return report_update_failure(index_path, err);
    // From here on the entry is gone from the index, whatever follows.

    KeyFile properties = new_key_file();
    if (!load_for_change(properties.get(), properties_path, err)) return report_open_failure(properties_path, err);

    if (!g_key_file_remove_group(properties.get(), key.get(), err.out()))
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to delete group '%s', %d %s", key.get(), err->code,
                              err->message);

    // The owner and mode steps run on whichever file is now at the path; a
    // failed replacement is reported after them.
    bool replaced = replace_key_file(properties.get(), properties_path, err.out());
    WrittenKeyFile written_properties(properties_path);
    if (!written_properties.opened()) return 1;
    written_properties.give_to_store_accounts();
    if (written_properties.set_store_mode() != 0) return 1;
    if (!replaced) return report_update_failure(properties_path, err);

    flush_and_sync();
    WrittenKeyFile written_index(index_path);
    if (!written_index.opened()) return 1;
    written_index.give_to_store_accounts();
    return written_index.set_store_mode();
}

}  // extern "C"
