// The store as the library keeps it: certificate files in the type
// directories, the index that maps ids to them, the records.
// The changes below are one step for other cert-util processes only while
// the caller holds the StoreLock exclusively (store_lock.h).
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "record.h"

namespace tool {

// The certificate directory of a type ("/etc/certs/mgmt/ca/"), or nullptr
// for a name that is no type.
const char *type_directory(const std::string &type);

// Full path of a certificate file of a type; the bare name when the type is unknown.
std::string certificate_path(const std::string &type, const std::string &file);

struct Entry {
    std::string id;
    std::string file;
};

struct StoredRecord {
    std::string id;
    Record record;
};

// Fields of a record to read; the others stay empty.
using Wanted = std::bitset<kRecordKeys.size()>;

// The index in its order, and the records in theirs (all of them for a
// NULL id, else the one of the id) with the fields wanted, by default all.
// False when the library call failed; its error is pending.
bool read_index(std::vector<Entry> &entries);
bool read_records(const char *id, std::vector<StoredRecord> &records, const Wanted &wanted = Wanted().set());

// Applies the library's checks of name fields to the subject and the issuer
// of a record about to be stored. False, with the reason, for one to refuse.
bool names_acceptable(const Record &record, std::string &why);

// Applies the library's id check, and refuses the empty id.
bool id_acceptable(const std::string &id, std::string &why);

// Whether the index has an entry for `id` (the library's error is forgotten).
bool has_entry(const std::string &id);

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

// Stores a record that has no index entry (the library removes records only
// with their entry). Reports a failure and returns the exit status.
int remove_orphan_record(const std::string &id);

}  // namespace tool
