/*
 * Changes a key file in steps: load it, put records into the copy in memory, replace the file,
 * then set owner and mode and sync. Nothing reaches the disk before the replace step. No lock is
 * taken here, so keeping other writers out between load and replace is up to the caller.
 */
#include "properties/store_file.h"

#include "cert_util.h"
#include "errors/report.h"
#include "handles/glib_ptr.h"
#include "key_files/key_file_io.h"
#include "key_files/written_key_file.h"

namespace cert_util {

int load_store_for_change(GKeyFile *store, const char *path) noexcept {
    ErrorSlot err;
    if (load_key_file(store, path, G_KEY_FILE_KEEP_COMMENTS, err.out()) == LoadResult::failed)
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to open file '%s', %d %s", path, err->code,
                              err->message);
    return 0;
}

void put_record(GKeyFile *store, const char *group, const RecordValues &values) noexcept {
    // Writes every key, absent values as "", so a later read finds no key missing.
    for (std::size_t i = 0; i < kRecordSize; ++i)
        g_key_file_set_string(store, group, kRecordKeys[i], values[i] ? values[i] : "");
}

bool replace_store(GKeyFile *store, const char *path) noexcept {
    ErrorSlot err;
    if (replace_key_file(store, path, err.out())) return true;
    report_failure(CERT_UTIL_ERR_GENERAL, "Failed to add update to '%s': %d %s", path, err->code, err->message);
    return false;
}

int finish_store_write(const char *path) noexcept {
    // A store left with the wrong owner still works for this caller: only the mode decides.
    WrittenKeyFile written(path);
    // The new content is already in place, so a failure from here on does not undo the write.
    if (!written.opened()) return 1;
    written.give_to_store_accounts();
    if (written.set_store_mode() != 0) return 1;
    flush_and_sync();
    return 0;
}

}  // namespace cert_util
