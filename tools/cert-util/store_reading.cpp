#include "store_reading.h"

#include <array>

#include "cert_util.h"
#include "handles.h"

namespace tool {
namespace {

// Element i of a library array; "" for a NULL element.
const char *element(const GPtrArray *array, guint i) {
    const auto *value = static_cast<const char *>(g_ptr_array_index(array, i));
    return value ? value : "";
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
    }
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
