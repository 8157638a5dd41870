#include "properties/duplicate_rule.h"

#include <cstdint>

#include "cert_util.h"
#include "errors/report.h"
#include "properties/read_step.h"

namespace cert_util {
namespace {

PtrArray new_scratch() { return PtrArray(g_ptr_array_new_full(kIdentityFields.size(), g_free)); }

Scan compare_values(GKeyFile *store, const char *group, const RecordValues &values, GPtrArray *scratch) {
    for (std::size_t k = 0; k < kIdentityFields.size(); ++k) {
        const std::size_t field = kIdentityFields[k];
        if (read_record_value(scratch, store, group, kRecordKeys[field]) != 0) return Scan::failed;
        // NULL arguments are compared as passed: an absent value never
        // equals a stored one, not even the "" that an absent value is stored as.
        const auto *stored = static_cast<const char *>(g_ptr_array_index(scratch, k));
        if (g_strcmp0(values[field], stored) != 0) return Scan::clear;
    }
    return Scan::duplicate;
}

}  // namespace

Scan compare_with_group(GKeyFile *store, const char *group, const RecordValues &values, GPtrArray *scratch) {
    Scan scan = compare_values(store, group, values, scratch);
    g_ptr_array_remove_range(scratch, 0, scratch->len);
    return scan;
}

int report_duplicate() noexcept {
    return report_failure(CERT_UTIL_ERR_ALREADY_INSTALLED, "This certificate is already installed");
}

Scan find_duplicate(GKeyFile *store, const RecordValues &values) {
    Strv groups(g_key_file_get_groups(store, nullptr));
    PtrArray scratch = new_scratch();
    for (gchar **group = groups.get(); *group; ++group)
        if (Scan scan = compare_with_group(store, *group, values, scratch.get()); scan != Scan::clear) return scan;
    return Scan::clear;
}

StoredIdentities::StoredIdentities(GKeyFile *store) : store_(store), scratch_(new_scratch()) {
    Strv groups(g_key_file_get_groups(store, nullptr));
    for (gchar **group = groups.get(); *group; ++group) {
        Place place{next_position_++, false, {}};
        ErrorSlot err;
        Text serial(g_key_file_get_string(store, *group, kRecordKeys[kSerialNo], err.out()));
        // A bad escape gives part of the value and an error: only a whole read counts.
        if (serial && !err) {
            place.serial_read = true;
            place.serial = serial.get();
            by_serial_[place.serial].emplace(place.position, *group);
        } else {
            unreadable_.emplace(place.position, *group);
        }
        groups_.emplace(*group, std::move(place));
    }
}

Scan StoredIdentities::find_duplicate(const RecordValues &values) const {
    // The scan of a single store goes through the groups in file order and
    // stops at the first that is a duplicate or does not read: only groups
    // before the first unreadable serial number can be duplicates, and that
    // group fails the scan if none is.
    const std::size_t stop = unreadable_.empty() ? SIZE_MAX : unreadable_.begin()->first;
    auto found = values[kSerialNo] ? by_serial_.find(values[kSerialNo]) : by_serial_.end();
    if (found != by_serial_.end())
        for (const auto &[position, group] : found->second) {
            if (position > stop) break;
            Scan scan = compare_with_group(store_, group.c_str(), values, scratch_.get());
            if (scan != Scan::clear) return scan;
        }
    if (unreadable_.empty()) return Scan::clear;
    // Read again through the rule's own step, which reports the failure.
    return compare_with_group(store_, unreadable_.begin()->second.c_str(), values, scratch_.get());
}

void StoredIdentities::forget(const std::string &group) {
    auto known = groups_.find(group);
    if (known == groups_.end()) return;
    if (!known->second.serial_read) {
        unreadable_.erase(known->second.position);
        return;
    }
    auto list = by_serial_.find(known->second.serial);
    list->second.erase(known->second.position);
    if (list->second.empty()) by_serial_.erase(list);
}

void StoredIdentities::stored(const char *group, const RecordValues &values) {
    forget(group);
    auto [at, added] = groups_.try_emplace(group, Place{next_position_, false, {}});
    if (added) ++next_position_;
    at->second.serial_read = true;
    // An absent value is stored as "".
    at->second.serial = values[kSerialNo] ? values[kSerialNo] : "";
    by_serial_[at->second.serial].emplace(at->second.position, group);
}

}  // namespace cert_util
