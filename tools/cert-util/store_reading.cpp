#include "store_reading.h"

#include <algorithm>
#include <array>

#include "cert_util.h"
#include "diagnostics.h"
#include "handles.h"
#include "input.h"
#include "name_codec.h"

namespace tool {
namespace {

// Element i of a library array; "" for a NULL element.
const char *element(const GPtrArray *array, guint i) {
    const auto *value = static_cast<const char *>(g_ptr_array_index(array, i));
    return value ? value : "";
}

// The records as read_records() gives them, and for each whether its name as
// stored is that of an id (the library gives a NULL id for one that is not).
bool read_marked(const char *id, std::vector<StoredRecord> &records, std::vector<bool> &named,
                 const Wanted &wanted) {
    LibraryArray ids = new_library_array();
    // A field not wanted gets no array, and the library does not read it.
    std::array<LibraryArray, kRecordSize> owned;
    RecordArrays arrays{};
    for (std::size_t k = 0; k < kRecordSize; ++k)
        if (wanted[k]) arrays[k] = (owned[k] = new_library_array()).get();
    if (get_properties(id, ids.get(), arrays) != 0) return false;
    for (guint i = 0; i < ids->len; ++i) {
        StoredRecord stored{element(ids.get(), i), {}};
        for (std::size_t k = 0; k < kRecordSize; ++k)
            if (arrays[k] && i < arrays[k]->len) stored.record[k] = element(arrays[k], i);
        records.push_back(std::move(stored));
        named.push_back(g_ptr_array_index(ids.get(), i) != nullptr);
    }
    return true;
}

constexpr std::size_t kLargestKeyFile = 64u << 20;

// A key file of the store as the tool reads it itself, or nullptr.
KeyFile load_key_file(const char *path) {
    std::string bytes, why;
    if (!read_store_file(path, kLargestKeyFile, bytes, why)) return nullptr;
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), bytes.data(), bytes.size(), G_KEY_FILE_NONE, nullptr)) return nullptr;
    return file;
}

// The keys of the record of `id` among `wanted` that do not read.
std::string fields_not_read(const std::string &id, const Wanted &wanted) {
    std::string names;
    for (std::size_t k = 0; k < kRecordSize; ++k) {
        std::vector<StoredRecord> one;
        if (!wanted[k] || read_records(id.c_str(), one, Wanted().set(k))) continue;
        names += names.empty() ? "" : ", ";
        names += kRecordKeys[k];
    }
    forget_library_error();
    return names;
}

// The names of the records whose name as stored is that of no id; where the
// store does not read, their places in it.
std::vector<std::string> records_of_no_id(const std::vector<bool> &named) {
    std::vector<std::string> names;
    KeyFile store = load_key_file(cert_util_get_properties_conf_full());
    Strv groups(store ? g_key_file_get_groups(store.get(), nullptr) : nullptr);
    for (gchar **group = groups.get(); group && *group; ++group)
        if (!Text(name_codec_decode(*group))) names.emplace_back(*group);
    if (!names.empty()) return names;
    for (std::size_t i = 0; i < named.size(); ++i)
        if (!named[i]) names.push_back("record " + std::to_string(i + 1));
    return names;
}

}  // namespace

RecordsById::RecordsById(const std::vector<StoredRecord> &records) {
    for (const StoredRecord &stored : records) by_id_.emplace(stored.id, &stored.record);
}

const Record *RecordsById::find(const std::string &id) const {
    auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
}

bool read_index(std::vector<Entry> &entries) {
    GPtrArray *raw_ids = nullptr, *raw_files = nullptr;
    int status = cert_util_get_ids_and_file_names(&raw_ids, &raw_files);
    LibraryArray ids(raw_ids), files(raw_files);
    if (status != 0) return false;
    for (guint i = 0; i < ids->len && i < files->len; ++i)
        entries.push_back({element(ids.get(), i), element(files.get(), i)});
    return true;
}

bool read_records(const char *id, std::vector<StoredRecord> &records, const Wanted &wanted) {
    std::vector<bool> named;
    return read_marked(id, records, named, wanted);
}

bool read_index_entries(std::vector<Entry> &entries, std::vector<Unreadable> &unreadable) {
    if (read_index(entries)) return true;
    KeyFile index = load_key_file(cert_util_get_cert_conf_full());
    const char *group = cert_util_get_cert_grp();
    Strv keys(index ? g_key_file_get_keys(index.get(), group, nullptr, nullptr) : nullptr);
    if (!keys) return false;
    std::vector<Entry> read;
    std::vector<Unreadable> bad;
    for (gchar **key = keys.get(); *key; ++key) {
        Text id(name_codec_decode(*key));
        GError *raw_error = nullptr;
        Text file(g_key_file_get_string(index.get(), group, *key, &raw_error));
        Error error(raw_error);  // a bad escape gives part of the value and an error
        std::string name = file && !error ? file.get() : "";
        if (!id)
            bad.push_back({*key, true, name, "its name in the index is the stored form of no id"});
        else if (!file || error)
            bad.push_back({id.get(), false, "", "its file name in the index does not read"});
        else
            read.push_back({id.get(), name});
    }
    // Without an entry to blame, the library failed for another reason.
    if (bad.empty()) return false;
    forget_library_error();
    entries = std::move(read);
    unreadable.insert(unreadable.end(), bad.begin(), bad.end());
    return true;
}

bool read_every_record(std::vector<StoredRecord> &records, std::vector<Unreadable> &unreadable,
                       const Wanted &wanted) {
    std::vector<StoredRecord> all;
    std::vector<bool> named;
    bool whole = read_marked(nullptr, all, named, wanted);
    if (!whole) {
        // The library's listing stops at a record that does not read: the
        // ids alone, which reads no value, then each record by itself.
        all.clear();
        named.clear();
        forget_library_error();
        if (!read_marked(nullptr, all, named, Wanted())) return false;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!named[i]) continue;
        std::vector<StoredRecord> one;
        if (whole) {
            records.push_back(std::move(all[i]));
        } else if (read_records(all[i].id.c_str(), one, wanted) && one.size() == 1) {
            records.push_back(std::move(one.front()));
        } else {
            forget_library_error();
            unreadable.push_back(
                {all[i].id, false, "", "values of its record do not read: " + fields_not_read(all[i].id, wanted)});
        }
    }
    if (std::find(named.begin(), named.end(), false) != named.end())
        for (const std::string &name : records_of_no_id(named))
            unreadable.push_back({name, true, "", "its name in the properties store is the stored form of no id"});
    forget_library_error();
    return true;
}

Presence look_up_entry(const std::string &id) {
    std::vector<Entry> entries;
    if (!read_index(entries)) return Presence::unknown;
    for (const Entry &entry : entries)
        if (entry.id == id) return Presence::present;
    return Presence::absent;
}

Presence look_up_record(const std::string &id) {
    std::vector<StoredRecord> records;
    if (!read_records(nullptr, records, Wanted())) return Presence::unknown;
    for (const StoredRecord &stored : records)
        if (stored.id == id) return Presence::present;
    return Presence::absent;
}

}  // namespace tool
