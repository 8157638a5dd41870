// The changes of the store that take several library calls: each is one
// step for other cert-util processes only while the caller holds the
// StoreLock exclusively (store_lock.h).
#pragma once

#include <string>

#include "record.h"

namespace tool {

// Puts a certificate whose record is given into the store under `id`: its
// file, its index entry, its record, in this order, each undone in reverse
// when a later one fails. The caller has made sure, under the exclusive
// StoreLock, that the id is free: that the index has no entry for it (a
// record that no entry names is a leftover: it is replaced, or taken out
// with the entry when the install is undone).
// Reports every failure and returns the exit status; the path of the new
// file on success.
int install_certificate(const std::string &id, const Record &record, const std::string &fingerprint,
                        std::string &path);

// Takes a certificate out of the store: its entry and record, then its file.
// Reports every failure and returns the exit status.
int remove_certificate(const std::string &id, std::string &path);

// Removes a record that has no index entry (the library removes records only
// together with an entry, so one is added for it first). Reports a failure
// and returns the exit status.
int remove_orphan_record(const std::string &id);

}  // namespace tool
