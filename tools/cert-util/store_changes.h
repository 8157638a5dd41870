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
// record, its file, its index entry, in this order, each undone in reverse
// when a later one fails. The caller has made sure, under the exclusive
// StoreLock, that the index has no entry for the id; a leftover record of
// the id (one that no entry names) is replaced. Warns once that the files
// stay root's when an account of the store is missing.
// Reports every failure, after its undo, and returns the exit status; the
// path of the new file on success. The library's duplicate refusal comes
// first, before anything is written, and is the one failure left to the
// caller to report (kExitAlreadyInstalled), since only the store read anew
// says what holds the certificate. The file goes into `folder`, the open
// folder of the record's type.
int install_certificate(const StoreFolder &folder, const std::string &id, const Record &record,
                        const std::string &fingerprint, std::string &path);

// One certificate of a batch install, and what became of it.
struct BatchInstall {
    std::string id;
    Record record;
    std::string fingerprint;
    // Set by install_certificates():
    int status = 0;    // the exit status of its install, as install_certificate() gives it
    std::string path;  // the new file's path, once installed
};

// Puts many certificates into the store as install_certificate() puts one,
// with the same rules for the caller, but every file first, then all index
// entries in one library call, then all records in one: one write of each
// key file for the whole batch. What a later step fails for is undone for
// that certificate as install_certificate() undoes it; a step that fails as
// a whole fails every certificate that reached it. Failures are reported
// after their undo, in the order of the certificates; a duplicate that the
// library refused is left to the caller (kExitAlreadyInstalled).
void install_certificates(const StoreFolder &folder, std::vector<BatchInstall> &batch);

// Removes the leftover records (records that no index entry names) that an
// install replaces, and says so. Reports a failure and returns the exit
// status.
int take_over_leftovers(const std::vector<std::string> &ids);

// Takes a certificate out of the store: its entry and record, then its file,
// if that is a certificate file (StoreFolder::certificate_name, a regular
// file) that no other entry names; anything else that the entry names is
// left, and said so. A folder
// that the removal would use and that is refused changes nothing.
// `record`, where the caller has read it already (its type at least), spares
// the removal its own reads of it; nullptr reads it. Reports every failure
// and returns the exit status.
int remove_certificate(const StoreFolders &folders, const std::string &id, const Record *record, std::string &path);

// Puts a new certificate, whose record is given, in place of the one
// installed as `id` in `folder` (the folder of its type), under the same id:
// the record is replaced first, so that the library's duplicate rule refuses
// a copy before anything is written, then a new file is written under a
// name of its own, then the index entry points to it, then the old file
// `old_file` goes. Each step is undone in reverse when a later one fails;
// where an undo fails, both files stay, so that neither certificate is lost.
// The caller holds the StoreLock exclusively and has applied the checks of
// an install; `old_record` is the record replaced, whole. Reports every
// failure, after its undo, and returns the exit status (the library's own
// duplicate refusal unreported, as for install_certificate); the path of the
// new file on success.
int replace_certificate(const StoreFolder &folder, const std::string &id, const std::string &old_file,
                        const Record &old_record, const Record &record, const std::string &fingerprint,
                        std::string &path);

// Points the index entry of `id` at a certificate file that holds the
// certificate of its record: one of its type's folder that no entry names,
// or else a new one written from the record. The file that the entry named
// stays, for a person to decide about: it may be the only copy of a
// certificate. What mends an entry and a record that tell of different
// certificates, as a replace cut short between its steps leaves them.
// Reports a failure and returns the exit status.
int match_file_to_record(const std::string &id);

// Removes a record that has no index entry (the library removes records only
// together with an entry, so one is added for it first, with no file name).
// Both key files keep their owner and mode. Reports a failure and returns
// the exit status.
int remove_orphan_record(const std::string &id);

}  // namespace tool
