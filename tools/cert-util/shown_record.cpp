/*
 * Looks the id up in the index first, so an unknown id fails before any record is read, and fills
 * the caller's result only once both file name and record are there.
 */
#include "shown_record.h"

#include <vector>

#include "cert_util.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "store_reading.h"

namespace tool {

int read_shown_record(const std::string &id, ShownRecord &shown) {
    forget_library_error();
    Text file(cert_util_get_file_from_id(id.c_str()));
    if (!file) return library_failed(("cannot read '" + id + "'").c_str());
    std::vector<StoredRecord> records;
    if (!read_records(id.c_str(), records) || records.empty())
        return library_failed(("cannot read the record of '" + id + "'").c_str());
    shown = {file.get(), records.front().record};
    return kExitOk;
}

}  // namespace tool
