// The parts of an audit of the store, one for each kind of thing in it.
#pragma once

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audit/findings.h"
#include "certificate_files.h"
#include "store_reading.h"

namespace tool {

// How long a file of a writer's temporary form may still be in the making;
// only an older one is a leftover.
constexpr long kLeftoverAge = 60;

// The temporary file `name` of a write cut short, `st` as it was seen in
// `folder`, once the write is long over: a leftover, which a repair removes
// where every file that the index names is known. `detail` says whose write
// it was.
void audit_leftover(Audit &audit, const StoreFolder &folder, const std::string &name, const struct stat &st,
                    const NamedFiles &named, const char *detail);

// A key file, in its folder (which is usable): that it is there and a
// regular file with one name, its owner and its mode. False when it is not:
// it is then not read.
bool audit_key_file(Audit &audit, const StoreFolders &folders, const char *path);
// The temporary files of key-file writes that were cut short.
void audit_key_file_leftovers(Audit &audit, const StoreFolders &folders, const NamedFiles &named);

// The certificate of an entry: its record's PEM text, its file (`path` in
// `folder`, or "" where the entry names none that may be opened) and its
// validity.
void audit_certificate(Audit &audit, const Entry &entry, const Record &record, const StoreFolder *folder,
                       const std::string &path, std::time_t now, long long soon);
// The type folders that may be used: files that no entry names, leftovers
// of cut installs.
void audit_type_folders(Audit &audit, const StoreFolders &folders, const NamedFiles &named);

// The index and the records as they were read.
struct StoreListing {
    std::vector<Entry> entries;
    std::vector<Unreadable> bad_entries;
    std::vector<StoredRecord> records;
    std::vector<Unreadable> bad_records;
};
// Every file name that the index gives, in entries that read and in those
// that do not.
NamedFiles names_in_index(const StoreListing &store);

// Entries and records that belong together, and the certificates of those
// that do; `evidence` is how the key files looked when they were read.
// Adds the files of the entries, where their folder is known, to `named`.
void audit_entries(Audit &audit, const StoreFolders &folders, const StoreListing &store, const std::string &evidence,
                   long long days, NamedFiles &named);

// The revocation lists and their file, once the index and the records are
// read: lists that no anchor issued, lists past or near (`days`) their next
// update, installed certificates that a list revokes, and the leftovers of
// the file's writes.
void audit_revocation_lists(Audit &audit, const StoreFolders &folders, const StoreListing &store,
                            const NamedFiles &named, long long days);

}  // namespace tool
