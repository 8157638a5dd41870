// Listing the certificate index, looking up one id, and releasing the string
// arrays the library hands out. These only read a file that writers always
// replace whole, so they take no lock.

#include <memory>

#include "cert_util.h"
#include "errors/report.h"
#include "handles/glib_ptr.h"
#include "key_files/key_file_io.h"
#include "name_codec.h"

namespace cert_util {
namespace {

// A string array that the library made and releases itself, elements included.
using StringArray = std::unique_ptr<GPtrArray, Releaser<cert_util_ptr_array_destroy>>;

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_get_ids_and_file_names(GPtrArray **ids, GPtrArray **file_names) noexcept {
    g_return_val_if_fail(ids != nullptr, 1);
    g_return_val_if_fail(file_names != nullptr, 1);
    // Callers release both arrays whatever the result, so they exist before
    // anything can fail.
    *ids = g_ptr_array_new();
    *file_names = g_ptr_array_new();

    const char *index_path = cert_util_get_cert_conf_full();
    const char *group = cert_util_get_cert_grp();
    KeyFile index = new_key_file();
    ErrorSlot err;
    if (load_key_file(index.get(), index_path, G_KEY_FILE_KEEP_COMMENTS, err.out()) != LoadResult::loaded)
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to open file '%s', %s", index_path, err->message);

    Strv keys(g_key_file_get_keys(index.get(), group, nullptr, err.out()));
    if (!keys)
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to read keys from file '%s': %s", index_path,
                              err->message);

    for (gchar **key = keys.get(); *key; ++key) {
        gchar *id = name_codec_decode(*key);
        if (!id) return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to decode certificate id");
        g_ptr_array_add(*ids, id);

        // A value with a broken escape comes back partly read and with an
        // error: that is a failed read too.
        Text file_name(g_key_file_get_string(index.get(), group, *key, err.out()));
        if (err)
            return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to read certificate file using id '%s': %s", *key,
                                  err->message);
        g_ptr_array_add(*file_names, file_name.release());
    }
    return 0;
}

char *cert_util_get_file_from_id(const char *id) noexcept {
    g_return_val_if_fail(id != nullptr, nullptr);
    GPtrArray *raw_ids = nullptr;
    GPtrArray *raw_file_names = nullptr;
    int listed = cert_util_get_ids_and_file_names(&raw_ids, &raw_file_names);
    StringArray ids(raw_ids);
    StringArray file_names(raw_file_names);
    if (listed != 0) return nullptr;

    for (guint i = 0; i < ids->len; ++i)
        if (g_strcmp0(static_cast<const char *>(g_ptr_array_index(ids.get(), i)), id) == 0)
            return g_strdup(static_cast<const char *>(g_ptr_array_index(file_names.get(), i)));

    report_failure(CERT_UTIL_ERR_UNKNOWN_CERT, "Unknown certificate reference '%s'", id);
    return nullptr;
}

int cert_util_ptr_array_destroy(GPtrArray *array) noexcept {
    if (!array) return 0;
    for (guint i = 0; i < array->len; ++i) g_free(g_ptr_array_index(array, i));
    g_ptr_array_free(array, TRUE);
    return 0;
}

}  // extern "C"
