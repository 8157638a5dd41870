// The duplicate rule of the properties store: a record is refused when a
// stored one has the same serial number and the same six issuer values.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <glib.h>

#include "cert_util_record.hpp"
#include "handles/glib_ptr.h"

namespace cert_util {

enum class Scan { clear, duplicate, failed };

// Compares the identity of the record in `group` with `values`. The keys are
// read one by one and only while all before them were equal, so a record
// that differs early is never asked for keys it may lack. A key that does
// not read is reported (read_record_value) and gives Scan::failed. The
// values read go through `scratch`, a string array that owns its elements,
// which is left empty.
Scan compare_with_group(GKeyFile *store, const char *group, const RecordValues &values, GPtrArray *scratch);

// Reports "This certificate is already installed" with
// CERT_UTIL_ERR_ALREADY_INSTALLED; returns 1.
int report_duplicate() noexcept;

// Compares every stored record, in file order, and stops at the first that
// is a duplicate or does not read.
Scan find_duplicate(GKeyFile *store, const RecordValues &values);

// The duplicate rule for many records stored into one loaded store in turn:
// the same answers as find_duplicate() on the store as it stands before each
// record, without a pass over every stored record each time. It reads every
// serial number once and keeps the groups by serial number in file order;
// only groups whose serial number equals the new one are compared further.
class StoredIdentities {
public:
    explicit StoredIdentities(GKeyFile *store);

    Scan find_duplicate(const RecordValues &values) const;
    // Notes that `values` now stand in `group`, a new group at the end of
    // the file or an existing one in its place.
    void stored(const char *group, const RecordValues &values);

private:
    void forget(const std::string &group);

    GKeyFile *store_;
    PtrArray scratch_;
    // Each group's place in the file, and its serial number when it reads.
    struct Place {
        std::size_t position;
        bool serial_read;
        std::string serial;
    };
    std::unordered_map<std::string, Place> groups_;
    std::size_t next_position_ = 0;
    std::unordered_map<std::string, std::map<std::size_t, std::string>> by_serial_;
    // The groups whose serial number does not read: a scan fails at the first.
    std::map<std::size_t, std::string> unreadable_;
};

}  // namespace cert_util
