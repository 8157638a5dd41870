// The changes of the store that take several library calls: each is one
// step for other cert-util processes only while the caller holds the
// StoreLock exclusively (store_lock.h).
#pragma once

#include <string>

#include "certificate_files.h"
#include "record.h"

namespace tool {

// Puts a certificate whose record is given into the store under `id`: its
// file, its index entry, its record, in this order, each undone in reverse
// when a later one fails. The caller has made sure, under the exclusive
// StoreLock, that the id is free: that the index has no entry for it (a
// record that no entry names is a leftover: it is replaced, or taken out
// with the entry when the install is undone).
// The file goes into `folder`, the open folder of the record's type.
// Reports every failure and returns the exit status; the path of the new
// file on success.
int install_certificate(const StoreFolder &folder, const std::string &id, const Record &record,
                        const std::string &fingerprint, std::string &path);

// Takes a certificate out of the store: its entry and record, then its file,
// if that is a certificate file (StoreFolder::certificate_name, a regular
// file); anything else that the entry names is left, and said so. A folder
// that the removal would use and that is refused changes nothing.
// Reports every failure and returns the exit status.
int remove_certificate(const StoreFolders &folders, const std::string &id, std::string &path);

// Removes a record that has no index entry (the library removes records only
// together with an entry, so one is added for it first). Reports a failure
// and returns the exit status.
int remove_orphan_record(const std::string &id);

}  // namespace tool
