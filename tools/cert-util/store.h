// The store as the library keeps it: certificate files in the type
// directories, the index that maps ids to them, the records.
// The changes below are one step for other cert-util processes only while
// the caller holds the StoreLock exclusively (store_lock.h).
#pragma once

#include <array>
#include <bitset>
#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace tool {

struct CertificateType {
    const char *name;       // "ca"
    const char *directory;  // "/etc/certs/mgmt/ca/"
};
// The three types and their certificate directories, as the library names them.
const std::array<CertificateType, 3> &certificate_types();

// The certificate directory of a type, or nullptr for a name that is no type.
const char *type_directory(const std::string &type);

// The directory of a path, with a "/" at its end.
std::string directory_of(const std::string &path);

// Full path of the certificate file that an index entry names, in the
// directory of its type. False, with the reason, for a type that is none of
// the three, and for a name that is not a plain file name ("", ".", "..", or
// one with a "/"): the index is writable by a group, so a name such as
// "../../etc/x" must never be opened or removed.
bool certificate_path(const std::string &type, const std::string &file, std::string &path, std::string &why);

// Whether a name in a type directory is that of a certificate file whose
// write was cut short before it got its name.
bool is_temporary_certificate_file(const std::string &name);

struct Entry {
    std::string id;
    std::string file;
};

struct StoredRecord {
    std::string id;
    Record record;
};

// The records by their ids, to join them with the index entries; the
// records must outlive it.
class RecordsById {
public:
    explicit RecordsById(const std::vector<StoredRecord> &records);
    // The record of an id, or nullptr.
    const Record *find(const std::string &id) const;

private:
    std::map<std::string, const Record *> by_id_;
};

// Fields of a record to read; the others stay empty.
using Wanted = std::bitset<kRecordSize>;

// The index in its order, and the records in theirs (all of them for a
// NULL id, else the one of the id) with the fields wanted, by default all.
// False when the library call failed; its error is pending.
bool read_index(std::vector<Entry> &entries);
bool read_records(const char *id, std::vector<StoredRecord> &records, const Wanted &wanted = Wanted().set());

// The certificates installed already, by what the library compares to find
// one: the serial number and the six issuer values, exactly as stored. Found
// out by the tool before any step, so that a duplicate changes nothing; the
// library's own check stays the final word.
class Installed {
public:
    // The fields of a record that it compares, to read no others.
    static Wanted fields();
    explicit Installed(const std::vector<StoredRecord> &records);
    // The id under which a certificate like `record` is installed, or nullptr.
    const std::string *id_of(const Record &record) const;
    void add(const std::string &id, const Record &record);

private:
    std::map<std::array<std::string, kIdentityFields.size()>, std::string> ids_;
};

// Reports the refusal of a certificate that is installed as `installed_id`
// and returns the exit status.
int refuse_installed(const std::string &id, const std::string &installed_id);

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

// Removes a record that has no index entry (the library removes records only
// together with an entry, so one is added for it first). Reports a failure
// and returns the exit status.
int remove_orphan_record(const std::string &id);

}  // namespace tool
