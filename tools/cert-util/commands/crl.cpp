// The revocation lists of the store's anchors: install, list, remove. A
// list belongs to the anchor that issued it, by name and key; the file
// holds one list per issuer.

#include <algorithm>
#include <ctime>

#include "anchors.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "input.h"
#include "installed_lists.h"
#include "json_output.h"
#include "output.h"
#include "revocation_lists.h"
#include "store_reading.h"

namespace tool {
namespace {

// 16u << 20 is 16,777,216 bytes. The limit holds for each input file by itself, not for the sum of
// the files on the command line.
constexpr std::size_t kLargestListInput = 16u << 20;

// The lists to install, read before the lock.
struct Pending {
    std::string file;
    RevocationList list;
};
// Filled by prepare_crl_install in command-line order and used up by run_crl_install, which moves
// lists out of it. The order matters when two lists share an issuer, see install_one.
std::vector<Pending> pending;

// What the command line gives.
struct {
    gboolean json = FALSE;
} listing;

// How a list is named in messages: its age, by CRL number where it has one.
std::string age_of(X509_CRL *list) {
    // Each list picks its own form, so a message that compares two lists may give a CRL number for
    // one and a last update for the other.
    ListFacts facts = facts_of(list);
    if (!facts.number.empty()) return "CRL number " + facts.number;
    return "last update " + facts.last_update;
}

int read_installed(const StoreFolders &folders, std::vector<RevocationList> &installed) {
    std::string why;
    if (!load_installed_lists(folders, installed, why))
        return fail(kExitFailure, "cannot read the installed revocation lists: %s", why.c_str());
    return kExitOk;
}

// Takes the whole set that is to stay installed, not just what changed: run_crl_remove drops a
// list by leaving it out. The pointers are borrowed, so `lists` must live until the call returns.
int store(const StoreFolders &folders, const std::vector<RevocationList> &lists) {
    std::vector<X509_CRL *> pointers;
    for (const RevocationList &list : lists) pointers.push_back(list.get());
    std::string why;
    if (!store_installed_lists(folders, pointers, why))
        return fail(kExitFailure, "cannot store the revocation lists: %s", why.c_str());
    return kExitOk;
}

void warn_if_past_next_update(const std::string &id, X509_CRL *list) {
    long long seconds = 0;
    // Just a warning, which leaves the exit status alone. With -1 second left it is given, with 0
    // it is not, and a list for which the call returns false passes in silence.
    if (seconds_to_next_update(list, std::time(nullptr), seconds) && seconds < 0)
        report("warning: the revocation list of '%s' is past its next update, %s", id.c_str(),
               facts_of(list).next_update.c_str());
}

// One list into `installed`: refused (the status returned), the same as
// the one installed, or taking the place of its issuer's list. `done` says
// what became of it.
int install_one(Pending &candidate, const std::vector<Anchor> &anchors, std::vector<RevocationList> &installed,
                bool &changed, std::vector<std::string> &done) {
    // This pointer stays usable after candidate.list is moved into `installed`, because the move
    // hands over the list without copying it. The lines after the move still read through it.
    X509_CRL *list = candidate.list.get();
    const char *file = candidate.file.c_str();
    const Anchor *issuer = issuer_among(anchors, list);
    if (!issuer)
        return fail(kExitRefused,
                    "refused the revocation list of '%s' in '%s': no ca or trusted certificate of the store "
                    "issued it (by name and signature)",
                    facts_of(list).issuer.c_str(), file);
    const char *id = issuer->id.c_str();
    if (!may_sign_lists(issuer->certificate.get()))
        return fail(kExitRefused, "refused the revocation list of '%s' in '%s': its key usage leaves out cRLSign",
                    id, file);
    // The match is made against the issuer's certificate, not just its name. `installed` already
    // holds what earlier candidates of this run put there, so two lists of one issuer are compared
    // with each other: if the first is the older, the second replaces it; in the other order the
    // second is refused as a rollback.
    auto same_issuer = std::find_if(installed.begin(), installed.end(), [issuer](const RevocationList &old) {
        return issued_by(old.get(), issuer->certificate.get());
    });
    if (same_issuer == installed.end()) {
        installed.push_back(std::move(candidate.list));
        done.push_back("installed the revocation list of '" + issuer->id + "' (" + age_of(list) + ")");
    } else if (same_list(list, same_issuer->get())) {
        done.push_back("the revocation list of '" + issuer->id + "' is installed already (" + age_of(list) + ")");
        // Returns before `changed` is set, so a run that brings nothing but known lists does not
        // rewrite the store. It also skips the warning about the next update.
        return kExitOk;
    } else if (older_than(list, same_issuer->get())) {
        return fail(kExitRefused,
                    "refused the revocation list of '%s' in '%s' as a rollback: its %s is older than the "
                    "installed list's %s",
                    id, file, age_of(list).c_str(), age_of(same_issuer->get()).c_str());
    } else {
        // The message is built before the assignment below, which releases the old list that
        // age_of reads here.
        done.push_back("replaced the revocation list of '" + issuer->id + "' (" + age_of(same_issuer->get()) +
                       ") by " + age_of(list));
        *same_issuer = std::move(candidate.list);
    }
    // Reached only after a list was added or replaced. The store itself is written later, once, by
    // run_crl_install.
    changed = true;
    warn_if_past_next_update(issuer->id, list);
    return kExitOk;
}

// A list as the listing shows it.
struct ListRow {
    std::string issuer, id, last_update, next_update, number, revoked;
};

struct Column {
    const char *heading;
    const char *json_key;
    std::string ListRow::*value;
};

// Drives both the table and the JSON, so a column added here appears in both, in this order. The
// member pointer picks the cell out of a ListRow.
constexpr Column kColumns[] = {
    {"ISSUER", "issuer", &ListRow::issuer},
    {"ID", "id", &ListRow::id},
    {"LAST UPDATE", "last_update", &ListRow::last_update},
    {"NEXT UPDATE", "next_update", &ListRow::next_update},
    {"CRL NUMBER", "crl_number", &ListRow::number},
    {"REVOKED", "revoked", &ListRow::revoked},
};

ListRow row_of(X509_CRL *list, const std::vector<Anchor> &anchors) {
    ListFacts facts = facts_of(list);
    // A list whose issuer is no longer among the anchors is still shown, with an empty id, so that
    // it does not vanish from the listing.
    const Anchor *issuer = issuer_among(anchors, list);
    return {facts.issuer, issuer ? issuer->id : "",     facts.last_update, facts.next_update,
            facts.number, std::to_string(facts.revoked)};
}

void print_rows(const std::vector<ListRow> &rows) {
    if (!listing.json) {
        Row heading;
        std::vector<Row> table;
        for (const Column &column : kColumns) heading.push_back(column.heading);
        for (const ListRow &row : rows) {
            Row cells;
            for (const Column &column : kColumns) cells.push_back(row.*column.value);
            table.push_back(std::move(cells));
        }
        print_table(heading, table);
        return;
    }
    std::vector<Json> objects;
    for (const ListRow &row : rows) {
        Fields fields;
        for (const Column &column : kColumns) fields.emplace_back(column.json_key, row.*column.value);
        objects.push_back(json_object(fields));
    }
    print_json(json_array(std::move(objects)));
}

}  // namespace

const GOptionEntry crl_list_options[] = {
    {"json", 0, 0, G_OPTION_ARG_NONE, &listing.json, "An array of objects for scripts", nullptr},
    {},
};

// Stops at the first file that fails, with a status other than kExitOk. Nothing here touches the
// store; the checks that need the anchors or the installed lists wait for install_one, under the
// lock.
int prepare_crl_install(const Arguments &files) {
    for (const std::string &file : files) {
        std::string bytes, why;
        std::vector<RevocationList> lists;
        if (!read_input(file.c_str(), kLargestListInput, bytes, why)) return fail(kExitRefused, "%s", why.c_str());
        if (!read_revocation_lists(bytes, lists, why))
            return fail(kExitRefused, "'%s': %s", file.c_str(), why.c_str());
        for (RevocationList &list : lists) {
            // A delta list only adds to a complete one: it cannot stand for its issuer.
            if (is_delta(list.get()))
                return fail(kExitRefused, "'%s' holds a delta revocation list; only complete lists are installed",
                            file.c_str());
            // age_of falls back on this text for a list without a CRL number; an empty one would
            // leave its messages without an age.
            if (facts_of(list.get()).last_update.empty())
                return fail(kExitRefused, "'%s' holds a revocation list whose last update cannot be read",
                            file.c_str());
            // One file may hold several lists, so each entry keeps its own copy of the file name
            // for the refusal messages.
            pending.push_back({file, std::move(list)});
        }
    }
    return kExitOk;
}

int run_crl_install(const Arguments &) {
    StoreFolders folders;
    std::vector<Anchor> anchors;
    std::vector<RevocationList> installed;
    if (int status = read_anchors(folders, anchors); status != kExitOk) return status;
    if (int status = read_installed(folders, installed); status != kExitOk) return status;

    // A refused list does not stop the others: with three candidates and the second refused, the
    // first and third are still installed, and the command ends with the status of the second.
    int first_refusal = kExitOk;
    bool changed = false;
    std::vector<std::string> done;
    for (Pending &candidate : pending) {
        int status = install_one(candidate, anchors, installed, changed, done);
        if (first_refusal == kExitOk) first_refusal = status;
    }
    // One write covers all candidates. If it fails, its status takes the place of any earlier
    // refusal, and the lines in `done` are not printed, since they would report changes that were
    // not stored.
    if (changed)
        if (int status = store(folders, installed); status != kExitOk) return status;
    for (const std::string &line : done) print_line("%s", line.c_str());
    return first_refusal;
}

int run_crl_list(const Arguments &) {
    StoreFolders folders;
    std::vector<Anchor> anchors;
    std::vector<RevocationList> installed;
    if (int status = read_anchors(folders, anchors); status != kExitOk) return status;
    if (int status = read_installed(folders, installed); status != kExitOk) return status;
    std::vector<ListRow> rows;
    for (const RevocationList &list : installed) rows.push_back(row_of(list.get(), anchors));
    print_rows(rows);
    return kExitOk;
}

int run_crl_remove(const Arguments &args) {
    // Relies on the command table to have counted the arguments; there is no check for an empty
    // list here.
    const std::string &id = args[0];
    StoreFolders folders;
    std::vector<Anchor> anchors;
    std::vector<RevocationList> installed;
    if (int status = read_anchors(folders, anchors); status != kExitOk) return status;
    if (int status = read_installed(folders, installed); status != kExitOk) return status;
    auto anchor = std::find_if(anchors.begin(), anchors.end(), [&id](const Anchor &a) { return a.id == id; });
    if (anchor == anchors.end()) {
        // An id that is no anchor may still name another entry of the store. Only an absent id is
        // reported as unknown; one that is present falls through with `anchor` at the end.
        Presence entry = look_up_entry(id);
        if (entry == Presence::unknown)
            return library_failed(("cannot remove the revocation list of '" + id + "'").c_str());
        if (entry == Presence::absent)
            return fail(kExitUnknownId, "cannot remove the revocation list of '%s': no such id", id.c_str());
    }

    // The test for the end comes first and guards the dereference after it. Without an anchor
    // every list is kept, which leads to the "has issued no" message below.
    std::vector<RevocationList> kept;
    for (RevocationList &list : installed)
        if (anchor == anchors.end() || !issued_by(list.get(), anchor->certificate.get()))
            kept.push_back(std::move(list));
    // Moving lists out does not shrink `installed`, so the sizes can be compared: of 3 lists with
    // 1 from this anchor, 2 are kept and the store is written. Equal sizes mean that nothing
    // matched, and the store is left alone.
    if (kept.size() == installed.size())
        return fail(kExitFailure, "'%s' has issued no installed revocation list", id.c_str());
    if (int status = store(folders, kept); status != kExitOk) return status;
    print_line("removed the revocation list of '%s'", id.c_str());
    return kExitOk;
}

}  // namespace tool
