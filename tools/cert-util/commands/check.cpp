// The audit of the store, and with --repair its repair. Each finding says
// what is wrong and, where the store can be mended without losing a
// certificate, how to mend it.

#include "audit/audit.h"
#include "commands/commands.h"
#include "exit_status.h"
#include "json_output.h"
#include "options.h"
#include "output.h"

namespace tool {
namespace {

// What the command line gives.
struct {
    // GLib's parser writes through the addresses given in check_options. A gboolean is an int, so
    // a bool here would be overrun. The values set here hold when an option is absent.
    gint days = 30;
    gboolean repair = FALSE;
    gboolean json = FALSE;
} options;

Fields fields_of(const Finding &finding) {
    return {{"kind", finding.kind}, {"subject", finding.subject}, {"detail", finding.detail}};
}

// An empty list prints nothing, not even its heading, so a run without --repair shows no REPAIRED
// table.
void print_findings(const char *heading, const std::vector<Finding> &findings) {
    std::vector<Row> rows;
    for (const Finding &finding : findings) rows.push_back({finding.kind, finding.subject, finding.detail});
    if (!rows.empty()) print_table({heading, "SUBJECT", "DETAIL"}, rows);
}

}  // namespace

const GOptionEntry check_options[] = {
    {"days", 'd', 0, G_OPTION_ARG_INT, &options.days, "Name certificates that expire within N days (default 30)",
     "N"},
    {"repair", 0, 0, G_OPTION_ARG_NONE, &options.repair,
     "Remove leftovers, orphan records and entries (never a certificate file)", nullptr},
    {"json", 0, 0, G_OPTION_ARG_NONE, &options.json, "An object for scripts", nullptr},
    {},
};

int prepare_check(const Arguments &) {
    // Zero is accepted; -1 is refused here, before the store lock is taken.
    if (options.days < 0) return usage_error("check", "--days must not be negative");
    return kExitOk;
}

int run_check(const Arguments &) {
    // Both branches give a Repair, so the output code below is shared. Without --repair the audit
    // becomes `final` and `repaired` stays empty.
    Repair outcome = options.repair ? repair_store(options.days) : Repair{audit_store(options.days), {}};
    const std::vector<Finding> &found = outcome.final.findings;

    if (options.json) {
        std::vector<Json> listed, mended;
        for (const Finding &finding : found) listed.push_back(json_object(fields_of(finding)));
        for (const Finding &finding : outcome.repaired) mended.push_back(json_object(fields_of(finding)));
        // Both members are written even when empty, so a script can read either key without
        // testing for it.
        std::vector<std::pair<std::string, Json>> members;
        members.emplace_back("findings", json_array(std::move(listed)));
        members.emplace_back("repaired", json_array(std::move(mended)));
        print_json(json_object_of(std::move(members)));
    } else {
        print_findings("REPAIRED", outcome.repaired);
        print_findings("FINDING", found);
        if (found.empty()) std::printf("nothing found\n");
    }
    // Only the findings in `final` decide the status: entries in `repaired` alone still end in
    // kExitOk.
    return found.empty() ? kExitOk : kExitFailure;
}

}  // namespace tool
