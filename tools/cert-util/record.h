// A certificate's record as the tool holds it: the library's 25 fields
// (cert_util_record.hpp), as strings.
#pragma once

#include <array>
#include <string>

#include "cert_util_record.hpp"

namespace tool {

using namespace cert_util;  // the record's key table and field names

using Record = std::array<std::string, kRecordSize>;

// The values of a record for the library's calls; valid while `record` is.
inline RecordValues values_of(const Record &record) {
    RecordValues values{};
    for (std::size_t k = 0; k < kRecordSize; ++k) values[k] = record[k].c_str();
    return values;
}

}  // namespace tool
