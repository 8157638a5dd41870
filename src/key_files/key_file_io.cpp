#include "key_files/key_file_io.h"

#include <sys/stat.h>

#include "handles/glib_ptr.h"
#include "layout/store_layout.h"

namespace cert_util {
namespace {

// The key-file parser accepts a zero-byte file as a file without groups; the
// store treats it as a load failure of its own, decided by the length alone
// so that translated parser messages never matter.
bool is_empty_regular_file(const char *path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

}  // namespace

LoadResult load_key_file(GKeyFile *key_file, const char *path, GKeyFileFlags flags, GError **error) noexcept {
    if (is_empty_regular_file(path)) {
        g_set_error_literal(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_PARSE, "File is empty");
        return LoadResult::empty;
    }
    return g_key_file_load_from_file(key_file, path, flags, error) ? LoadResult::loaded : LoadResult::failed;
}

bool reads_back_whole(const char *value) noexcept {
    if (!value) return true;
    return value[0] != '\f' && value[0] != '\v' && g_utf8_validate(value, -1, nullptr);
}

bool replace_key_file(GKeyFile *key_file, const char *path, GError **error) noexcept {
    gsize length = 0;
    Text data(g_key_file_to_data(key_file, &length, error));
    if (!data) return false;
    return g_file_set_contents_full(path, data.get(), static_cast<gssize>(length),
                                    GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT |
                                                          G_FILE_SET_CONTENTS_ONLY_EXISTING),
                                    kStoreFileMode, error);
}

}  // namespace cert_util
