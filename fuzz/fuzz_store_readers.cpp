// The store's readers on arbitrary index and properties files: the listing,
// the lookup, and reading every record and one record.
//
// Input: INDEX NUL PROPERTIES NUL ID. The two files are written to the
// store's paths (inside the sandbox only), then read by the library and,
// independently, by GLib's key-file parser; the two must agree, every array
// must match its partners, and a failed call must say why.

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "fuzz_support.h"
#include "handles/glib_ptr.h"
#include "name_codec.h"

using cert_util::KeyFile;
using cert_util::Strv;
using cert_util::Text;

namespace {

// Calls into the library that load the file again for each id are capped.
constexpr guint kMaxLookups = 8;

const char *element(GPtrArray *array, guint i) { return static_cast<const char *>(g_ptr_array_index(array, i)); }

std::optional<std::string> decoded(const char *name) {
    Text id(name_codec_decode(name));
    if (!id) return std::nullopt;
    return std::string(id.get());
}

// The file as the parser reads it; nullptr when it does not load.
KeyFile parsed(const std::string &content) {
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), content.data(), content.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr))
        return nullptr;
    return file;
}

bool readable(GKeyFile *file, const char *group, const char *key) {
    GError *error = nullptr;
    Text value(g_key_file_get_string(file, group, key, &error));
    bool ok = error == nullptr;
    g_clear_error(&error);
    return ok;
}

struct Listing {
    GPtrArray *ids = nullptr;
    GPtrArray *file_names = nullptr;
    int result = -1;
    Listing() { result = cert_util_get_ids_and_file_names(&ids, &file_names); }
    ~Listing() {
        cert_util_ptr_array_destroy(ids);
        cert_util_ptr_array_destroy(file_names);
    }
};

// The index lists exactly when it loads, has the group (so it is not empty),
// and every key decodes and every value reads; then the listing is its keys.
void check_listing(const std::string &content, const std::string &wanted_id) {
    const char *group = cert_util_get_cert_grp();
    KeyFile view = parsed(content);
    Strv keys(view ? g_key_file_get_keys(view.get(), group, nullptr, nullptr) : nullptr);
    bool listable = keys != nullptr;
    for (gchar **key = keys.get(); listable && *key; ++key)
        listable = decoded(*key) && readable(view.get(), group, *key);

    cert_util_clear_error();
    Listing listing;
    FUZZ_CHECK(listing.ids != nullptr && listing.file_names != nullptr);
    FUZZ_CHECK(listing.result == (listable ? 0 : 1));
    if (listing.result != 0) {
        FUZZ_CHECK(cert_util_error_code() == CERT_UTIL_ERR_GENERAL);
        // A value that does not read leaves its id without a file name.
        FUZZ_CHECK(listing.ids->len == listing.file_names->len || listing.ids->len == listing.file_names->len + 1);
        cert_util_clear_error();
        Text file(cert_util_get_file_from_id(wanted_id.c_str()));
        FUZZ_CHECK(file == nullptr && cert_util_error_code() == CERT_UTIL_ERR_GENERAL);
        return;
    }

    FUZZ_CHECK(listing.ids->len == g_strv_length(keys.get()));
    FUZZ_CHECK(listing.file_names->len == listing.ids->len);
    for (guint i = 0; i < listing.ids->len; ++i) {
        FUZZ_CHECK(element(listing.ids, i) != nullptr && element(listing.file_names, i) != nullptr);
        // Ids decode from the keys in file order, so distinct keys give distinct ids.
        Text key(name_codec_encode(element(listing.ids, i)));
        FUZZ_CHECK(std::strcmp(key.get(), keys.get()[i]) == 0);
        Text stored(g_key_file_get_string(view.get(), group, keys.get()[i], nullptr));
        FUZZ_CHECK(std::strcmp(stored.get(), element(listing.file_names, i)) == 0);
    }
    for (guint i = 0; i < listing.ids->len && i < kMaxLookups; ++i) {
        Text file(cert_util_get_file_from_id(element(listing.ids, i)));
        FUZZ_CHECK(file != nullptr && std::strcmp(file.get(), element(listing.file_names, i)) == 0);
    }

    cert_util_clear_error();
    Text file(cert_util_get_file_from_id(wanted_id.c_str()));
    std::optional<guint> at;
    for (guint i = 0; i < listing.ids->len && !at; ++i)
        if (wanted_id == element(listing.ids, i)) at = i;
    if (at) {
        FUZZ_CHECK(file != nullptr && std::strcmp(file.get(), element(listing.file_names, *at)) == 0);
    } else {
        FUZZ_CHECK(file == nullptr && cert_util_error_code() == CERT_UTIL_ERR_UNKNOWN_CERT);
    }
}

// A failed read stops at the value that did not read: the arrays before it
// have one element more than the arrays after it.
void check_failed_read_lengths(const fuzz::RecordArrays &read) {
    FUZZ_CHECK(cert_util_error_code() != 0);
    for (std::size_t i = 1; i < fuzz::RecordArrays::kCount; ++i) FUZZ_CHECK(read.at(i)->len <= read.at(i - 1)->len);
    FUZZ_CHECK(read.at(0)->len - read.at(fuzz::RecordArrays::kCount - 1)->len <= 1);
}

bool same_record(const fuzz::RecordArrays &a, guint at_a, const fuzz::RecordArrays &b, guint at_b) {
    for (std::size_t i = 0; i < fuzz::RecordArrays::kCount; ++i)
        if (a.value(i, at_a) != b.value(i, at_b)) return false;
    return true;
}

// One record reads when the store has its group and all of the group's 25
// values read; its id is the one asked for, its values those of the full read.
void check_one_record(GKeyFile *view, const std::string &id, const fuzz::RecordArrays &all, bool all_read) {
    Text group(name_codec_encode(id.c_str()));
    bool present = view && g_key_file_has_group(view, group.get());
    bool readable_record = present;
    for (std::size_t k = 0; readable_record && k < cert_util::kRecordSize; ++k)
        readable_record = readable(view, group.get(), cert_util::kRecordKeys[k]);

    cert_util_clear_error();
    fuzz::RecordArrays one;
    int result = one.read(id.c_str());
    FUZZ_CHECK(result == (readable_record ? 0 : 1));
    if (result != 0) {
        check_failed_read_lengths(one);
        FUZZ_CHECK(one.at(0)->len == (present ? 1u : 0u));
        return;
    }
    for (std::size_t i = 0; i < fuzz::RecordArrays::kCount; ++i) FUZZ_CHECK(one.at(i)->len == 1);
    FUZZ_CHECK(one.value(0, 0) == id);
    if (!all_read) return;
    Strv groups(g_key_file_get_groups(view, nullptr));
    for (guint g = 0; groups.get()[g]; ++g)
        if (std::strcmp(groups.get()[g], group.get()) == 0) FUZZ_CHECK(same_record(one, 0, all, g));
}

// Every record reads when the store loads (an empty file has no records) and
// every group has all 25 values readable; then there is one element per group in every array,
// the id decoded from the group's name (NULL where no id encodes to it).
void check_properties(const std::string &content, const std::string &wanted_id) {
    KeyFile view = parsed(content);
    Strv groups(view ? g_key_file_get_groups(view.get(), nullptr) : nullptr);
    bool readable_store = view != nullptr;
    for (gchar **group = groups.get(); readable_store && group && *group; ++group)
        for (std::size_t k = 0; readable_store && k < cert_util::kRecordSize; ++k)
            readable_store = readable(view.get(), *group, cert_util::kRecordKeys[k]);

    cert_util_clear_error();
    fuzz::RecordArrays all;
    int result = all.read(nullptr);
    FUZZ_CHECK(result == (readable_store ? 0 : 1));
    if (result != 0) {
        check_failed_read_lengths(all);
    } else {
        const guint records = groups ? g_strv_length(groups.get()) : 0;
        for (std::size_t i = 0; i < fuzz::RecordArrays::kCount; ++i) FUZZ_CHECK(all.at(i)->len == records);
        for (guint g = 0; g < records; ++g) {
            FUZZ_CHECK(all.value(0, g) == decoded(groups.get()[g]));
            for (std::size_t i = 1; i < fuzz::RecordArrays::kCount; ++i) FUZZ_CHECK(all.value(i, g).has_value());
        }
    }

    check_one_record(view.get(), wanted_id, all, result == 0);
    for (guint g = 0; result == 0 && g < all.at(0)->len && g < kMaxLookups; ++g)
        if (auto id = all.value(0, g)) check_one_record(view.get(), *id, all, true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::require_sandbox();
    fuzz::quiet_library_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto fields = fuzz::split_fields(data, size, 3);
    fields.resize(3);
    const std::string wanted_id = fields[2].c_str();
    fuzz::write_file(cert_util_get_cert_conf_full(), fields[0]);
    fuzz::write_file(cert_util_get_properties_conf_full(), fields[1]);

    check_listing(fields[0], wanted_id);
    check_properties(fields[1], wanted_id);
    return 0;
}
