/*
 * Lists the index entries as a table or a JSON array, one row per entry that can be shown. The
 * column table drives both the reading and the output: it decides which record fields are read,
 * the order of the cells in a row, and the heading or key that each cell gets. The prepare step
 * has to run first, because it turns the type option into the filter of the run. An entry or
 * record that does not read is reported and makes the exit status a failure, yet the other rows
 * are still printed.
 */
#include <set>

#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "json_output.h"
#include "output.h"
#include "store_reading.h"

namespace tool {
namespace {

// What the command line gives.
struct {
    gchar *type = nullptr;
    gboolean json = FALSE;
} options;
// Stays null without --type, and the run then keeps entries of every type.
const char *only_type = nullptr;

// What a row shows of an entry: its id, a record field, or its file's path.
enum class Source { id, field, file };

struct Column {
    const char *heading;
    const char *json_key;
    Source source;
    RecordField field;  // for Source::field
};

// The order here is the order of the output. The kType of the ID and FILE columns only fills the
// member: row_of looks at `field` for Source::field alone.
constexpr Column kColumns[] = {
    {"ID", "id", Source::id, kType},
    {"TYPE", "type", Source::field, kType},
    {"SUBJECT CN", "s_CN", Source::field, kSubjectCN},
    {"ISSUER CN", "i_CN", Source::field, kIssuerCN},
    {"NOT AFTER", "not_after", Source::field, kNotAfter},
    {"FILE", "file", Source::file, kType},
};

// Only the fields of the table are read.
Wanted shown_fields() {
    Wanted wanted;
    wanted.set(kType);  // which type directory holds the file
    for (const Column &column : kColumns)
        if (column.source == Source::field) wanted.set(column.field);
    return wanted;
}

Row row_of(const Entry &entry, const Record &record, const std::string &path) {
    Row row;
    for (const Column &column : kColumns) {
        switch (column.source) {
        case Source::id:
            row.push_back(entry.id);
            break;
        case Source::field:
            row.push_back(record[column.field]);
            break;
        case Source::file:
            row.push_back(path);
            break;
        }
    }
    return row;
}

void print_rows(const std::vector<Row> &rows) {
    if (!options.json) {
        Row heading;
        for (const Column &column : kColumns) heading.push_back(column.heading);
        print_table(heading, rows);
        return;
    }
    std::vector<Json> objects;
    for (const Row &row : rows) {
        Fields fields;
        // Cell i belongs to column i because row_of pushes exactly one cell per column. A source
        // that pushed none would shift the later values to the wrong keys.
        for (std::size_t i = 0; i < std::size(kColumns); ++i) fields.emplace_back(kColumns[i].json_key, row[i]);
        objects.push_back(json_object(fields));
    }
    print_json(json_array(std::move(objects)));
}

}  // namespace

const GOptionEntry list_options[] = {
    {"type", 't', 0, G_OPTION_ARG_STRING, &options.type, "Only certificates of this type", "TYPE"},
    {"json", 0, 0, G_OPTION_ARG_NONE, &options.json, "An array of objects for scripts", nullptr},
    {},
};

int prepare_list(const Arguments &) {
    if (!options.type) return kExitOk;
    only_type = parse_type("list", options.type);
    return only_type ? kExitOk : kExitRefused;
}

int run_list(const Arguments &) {
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    std::vector<Unreadable> bad_entries, bad_records;
    forget_library_error();
    // False ends the command without any rows; single entries or records that do not read arrive
    // in the two lists instead.
    if (!read_index_entries(index, bad_entries) || !read_every_record(records, bad_records, shown_fields()))
        return library_failed("cannot read the store");
    RecordsById by_id(records);

    // What does not read is left out, and hides nothing else.
    int status = kExitOk;
    std::set<std::string> unread;
    for (const Unreadable &bad : bad_entries) {
        report("an index entry is not listed: '%s': %s", bad.subject.c_str(), bad.why.c_str());
        status = kExitFailure;
    }
    for (const Unreadable &bad : bad_records) {
        // These names are compared with entry ids below, so a subject marked as a stored name
        // stays out.
        if (!bad.stored_name) unread.insert(bad.subject);
        report("a record is not listed: '%s': %s", bad.subject.c_str(), bad.why.c_str());
        status = kExitFailure;
    }

    std::vector<Row> rows;
    for (const Entry &entry : index) {
        // Its record was reported above. An entry with no record at all is still listed, from the
        // default record `none`.
        if (unread.count(entry.id)) continue;
        const Record *found = by_id.find(entry.id);
        Record none;
        const Record &record = found ? *found : none;
        if (only_type && record[kType] != only_type) continue;
        std::string path, why;
        // An entry without a record may be an install half done: its file is not known.
        if (found && !certificate_path(record[kType], entry.file, path, why)) {
            report("'%s' is listed without its file: %s", entry.id.c_str(), why.c_str());
            status = kExitFailure;
        }
        rows.push_back(row_of(entry, record, path));
    }
    // Printed after failures too, so a script has to look at the exit status to know whether the
    // list is complete.
    print_rows(rows);
    return status;
}

}  // namespace tool
