// The changes of the store that take several library calls: each is one
// step for other cert-util processes only while the caller holds the
// StoreLock exclusively (store_lock.h).
#pragma once

#include <string>
#include <vector>

#include "certificate_files.h"
#include "record.h"

namespace tool {

// Puts a certificate whose record is given into the store under `id`: its
// file, its index entry, its record, in this order, each undone in reverse
// when a later one fails. The caller has made sure, under the exclusive
// StoreLock, that the id is free: that the index has no entry for it and no
// leftover record holds it (take_over_leftovers). Warns once that the files
// stay root's when an account of the store is missing.
// Reports every failure, after its undo, and returns the exit status; the
// path of the new file on success. The library's own duplicate refusal is
// the one failure left to the caller to report (kExitAlreadyInstalled), since
// only the store read anew says what holds the certificate. The file goes
// into `folder`, the open folder of the record's type.
int install_certificate(const StoreFolder &folder, const std::string &id, const Record &record,
                        const std::string &fingerprint, std::string &path);

// Removes the leftover records (records that no index entry names) that an
// install replaces, and says so. Reports a failure and returns the exit
// status.
int take_over_leftovers(const std::vector<std::string> &ids);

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
