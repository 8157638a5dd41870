#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "options.h"
#include "output.h"
#include "ownership.h"
#include "store.h"

namespace tool {

int run_list(int argc, char **argv) {
    gchar *type_option = nullptr;
    gboolean json = FALSE;
    const GOptionEntry entries[] = {
        {"type", 't', 0, G_OPTION_ARG_STRING, &type_option, "Only certificates of this type", "TYPE"},
        {"json", 0, 0, G_OPTION_ARG_NONE, &json, "An array of objects for scripts", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    CommandLine line{"list", "", "Lists the certificates in index order.", entries};
    std::vector<std::string> args;
    bool parsed = parse_command_line(line, argc, argv, args);
    Text type_name(type_option);
    if (!parsed) return kExitRefused;
    if (!args.empty()) return usage_error("list", "takes no arguments");
    const char *only = type_name ? parse_type("list", type_name.get()) : nullptr;
    if (type_name && !only) return kExitRefused;

    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    // Only the fields of the table.
    Wanted shown;
    for (RecordField field : {kType, kSubjectCN, kIssuerCN, kNotAfter}) shown.set(field);
    if (!read_index(index) || !read_records(nullptr, records, shown)) return library_failed("cannot read the store");
    RecordsById by_id(records);

    static const Row kColumns = {"id", "type", "s_CN", "i_CN", "not_after", "file"};
    std::vector<Row> rows;
    int status = kExitOk;
    for (const Entry &entry : index) {
        const Record *found = by_id.find(entry.id);
        Record none;
        const Record &r = found ? *found : none;
        if (only && r[kType] != only) continue;
        std::string path, why;
        // An entry without a record may be an install half done: its file is not known.
        if (found && !certificate_path(r[kType], entry.file, path, why)) {
            report("'%s' is listed without its file: %s", entry.id.c_str(), why.c_str());
            status = kExitFailure;
        }
        rows.push_back({entry.id, r[kType], r[kSubjectCN], r[kIssuerCN], r[kNotAfter], path});
    }

    if (!json) {
        static const Row kHeading = {"ID", "TYPE", "SUBJECT CN", "ISSUER CN", "NOT AFTER", "FILE"};
        print_table(kHeading, rows);
        return status;
    }
    std::vector<Json> objects;
    for (const Row &row : rows) {
        Fields fields;
        for (std::size_t i = 0; i < kColumns.size(); ++i) fields.emplace_back(kColumns[i], row[i]);
        objects.push_back(json_object(fields));
    }
    print_json(json_array(std::move(objects)));
    return status;
}

}  // namespace tool
