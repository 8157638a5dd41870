// Stores of realistic records for the benchmarks: values of the lengths that
// real certificates give (ids of 8 to 32 characters, real name lengths, a
// PEM text of about 1.3 kB), the same on every run.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "cert_util_record.hpp"

namespace bench {

struct Record {
    std::string id;
    std::string file_name;
    std::array<std::string, cert_util::kRecordSize> values;  // in record order (cert_util::RecordField)
};

// The record at `index` of every store; the same index gives the same record.
Record make_record(std::size_t index);

// A store of `size` records: the records and the text of both key files, as
// the library writes them.
struct StoreImage {
    std::vector<Record> records;
    std::string properties_text;
    std::string index_text;
};

// Made once per size and kept for the life of the process.
const StoreImage &store_image(std::size_t size);

// The 25 values as the library's calls take them.
cert_util::RecordValues value_pointers(const Record &record);

}  // namespace bench
