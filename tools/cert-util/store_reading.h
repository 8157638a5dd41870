// The index and the records as the library gives them back.
#pragma once

#include <bitset>
#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace tool {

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

// An index entry or a record that does not read: its id, or its name as
// stored where that is the stored form of no id, the file that an entry
// names where that reads, and why it does not read.
struct Unreadable {
    std::string subject;
    bool stored_name;  // `subject` is the name as stored, not an id
    std::string file;
    std::string why;
};

// The index in its order, as read_index(), but one entry that does not read
// hides no other: where the library's listing stops at it, the index file is
// read directly, its names decoded as the library decodes them. False when
// the index does not load at all; the library's error is then pending.
bool read_index_entries(std::vector<Entry> &entries, std::vector<Unreadable> &unreadable);

// Every record with the fields wanted, as read_records(), but one record
// that does not read hides no other. False when the properties store does
// not load at all; the library's error is then pending.
bool read_every_record(std::vector<StoredRecord> &records, std::vector<Unreadable> &unreadable,
                       const Wanted &wanted = Wanted().set());

// Whether the index has an entry for `id`, and whether the properties store
// has a record for it: looked up in the listings, which log nothing for an
// id that is not there, so that a probe for a free id is no warning.
// `unknown` when the listing failed, with the library's error pending: it
// says nothing about the id, which must then not be taken for free.
enum class Presence { present, absent, unknown };
Presence look_up_entry(const std::string &id);
Presence look_up_record(const std::string &id);

}  // namespace tool
