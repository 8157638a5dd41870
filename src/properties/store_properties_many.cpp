// Storing many properties records in one change of the store: one lock, one
// load, the rules of a single store for every record in turn, one write and
// one sync, so that N records cost one pass over the file instead of N.

#include <algorithm>
#include <vector>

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

RecordValues values_of_item(const char *const *values, std::size_t item) {
    RecordValues record;
    std::copy_n(values + item * kRecordSize, kRecordSize, record.begin());
    return record;
}

// What the batch did with each item; written to the caller's results once
// the batch is over, so that no item is told stored before the write.
class Outcome {
public:
    explicit Outcome(std::size_t count) : results_(count, CERT_UTIL_ERR_GENERAL) {}
    std::uint32_t &operator[](std::size_t item) { return results_[item]; }
    // The results of a batch that stored nothing: refused items stay
    // refused, every other is not stored.
    void nothing_stored() {
        for (std::uint32_t &r : results_)
            if (r != CERT_UTIL_ERR_INVALID_PARAM) r = CERT_UTIL_ERR_GENERAL;
    }
    void copy_to(std::uint32_t *results) const { std::copy(results_.begin(), results_.end(), results); }

private:
    std::vector<std::uint32_t> results_;
};

// Refuses, before the lock, every item that a single store would refuse.
// True when an item is left to store.
bool refuse_items(std::size_t count, const char *const *ids, const char *const *values, Outcome &outcome) {
    bool left = false;
    for (std::size_t i = 0; i < count; ++i) {
        const RecordValues record = values_of_item(values, i);
        if (ids[i] && std::all_of(record.begin(), record.end(), reads_back_whole)) {
            left = true;
            continue;
        }
        outcome[i] = CERT_UTIL_ERR_INVALID_PARAM;
        refuse_parameter("cert_util_set_properties_many");
    }
    return left;
}

// Applies the items that are not refused to the loaded store, in turn.
// Returns false when the duplicate rule could not read a stored record;
// `changed` tells whether any item was put in.
bool apply_items(GKeyFile *store, std::size_t count, const char *const *ids, const char *const *values,
                 Outcome &outcome, bool &changed) {
    StoredIdentities identities(store);
    for (std::size_t i = 0; i < count; ++i) {
        if (outcome[i] == CERT_UTIL_ERR_INVALID_PARAM) continue;
        const RecordValues record = values_of_item(values, i);
        switch (identities.find_duplicate(record)) {
        case Scan::failed:
            return false;
        case Scan::duplicate:
            report_duplicate();
            outcome[i] = CERT_UTIL_ERR_ALREADY_INSTALLED;
            continue;
        case Scan::clear:
            break;
        }
        Text group(name_codec_encode(ids[i]));
        put_record(store, group.get(), record);
        identities.stored(group.get(), record);
        outcome[i] = 0;
        changed = true;
    }
    return true;
}

int store_records(std::size_t count, const char *const *ids, const char *const *values, Outcome &outcome) {
    // Every item refused: the batch is over before the lock.
    if (!refuse_items(count, ids, values, outcome)) return 0;

    const char *path = cert_util_get_properties_conf_full();
    // Held until after the sync, as for a single store.
    LockHold lock(path);
    if (!lock.held()) return 1;
    KeyFile store = new_key_file();
    if (load_store_for_change(store.get(), path) != 0) return 1;

    bool changed = false;
    if (!apply_items(store.get(), count, ids, values, outcome, changed)) {
        outcome.nothing_stored();
        return 1;
    }
    // Duplicates alone leave the file untouched.
    if (!changed) return 0;
    if (!replace_store(store.get(), path)) {
        outcome.nothing_stored();
        return 1;
    }
    // From here on the records are in the file, whatever follows.
    return finish_store_write(path);
}

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_set_properties_many(size_t count, const char *const *ids, const char *const *values,
                                  uint32_t *results) noexcept {
    if (count == 0) return 0;
    g_return_val_if_fail(ids != nullptr, 1);
    g_return_val_if_fail(values != nullptr, 1);
    g_return_val_if_fail(results != nullptr, 1);
    Outcome outcome(count);
    int status = store_records(count, ids, values, outcome);
    outcome.copy_to(results);
    return status;
}

}  // extern "C"
