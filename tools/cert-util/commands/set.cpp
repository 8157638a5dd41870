// cert-util set add|remove|list|show|deploy: the certificate sets.

#include <cstdio>
#include <optional>

#include "commands/commands.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "input_checks.h"
#include "json_output.h"
#include "output.h"
#include "sets.h"

namespace tool {
namespace {

// What the command line gives.
struct {
    // The option parser writes here through the pointers in set_add_options. Null means that an
    // option was not given; prepare_set_add relies on that to tell a missing --dir from an empty
    // one.
    gchar *dir = nullptr, *owner = nullptr, *group = nullptr, *cert = nullptr;
    gchar **chain = nullptr, **ca = nullptr;
} add_options;

gboolean list_json = FALSE, show_json = FALSE;

// The set to add, checked before the lock.
CertificateSet pending;

// The array that GLib fills for a repeatable option ends with a null pointer, and the array itself
// stays null when the option was not given; both cases end the loop, so no option gives an empty
// vector.
std::vector<std::string> strings_of(gchar **values) {
    std::vector<std::string> strings;
    for (gchar **value = values; value && *value; ++value) strings.emplace_back(*value);
    return strings;
}

// The separator goes in front of an item once there is text before it, so {"a", "b"} with ", "
// gives "a, b", and an empty vector gives an empty string.
std::string joined(const std::vector<std::string> &items, const char *separator) {
    std::string text;
    for (const std::string &item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// Gives back kExitRefused by way of fail, so that a caller can return the result directly.
int refuse_set(const std::string &name, const std::string &why) {
    return fail(kExitRefused, "the set '%s' is refused: %s", name.c_str(), why.c_str());
}

// A loaded view of the sets, or a failure reported.
bool load(Sets &sets) {
    // The callers return kExitFailure on false and add no message, since the reason has been told
    // here.
    std::string why;
    if (sets.load(why)) return true;
    fail(kExitFailure, "cannot read the certificate sets: %s", why.c_str());
    return false;
}

// The pointer leads into the entries that `sets` holds: it must not be used once the set file is
// changed, which is why run_set_remove copies the set before its drop. The failure is reported
// here, and callers only return the status.
const SetFile::Entry *find(const Sets &sets, const std::string &name) {
    const SetFile::Entry *entry = sets.file().find(name);
    if (!entry) fail(kExitUnknownId, "there is no set '%s'", name.c_str());
    return entry;
}

// A set as list and show give it: its state and what is behind it.
struct SetState {
    std::string state;  // "deployed", "differs" or "refused"
    std::vector<std::string> details;
};

// Works out the state afresh from the store and the deployed files. The order of the checks
// decides: a set that does not resolve has no deployment to examine, and something in the way
// hides any differences, so that "differs" is left for a set whose deployment is not blocked.
SetState state_of(const Sets &sets, const SetFile::Entry &entry) {
    Sets::Resolution resolution = sets.resolve(entry);
    if (!resolution) return {"refused", {resolution.refusal}};
    Examination seen = examine_deployment(resolution.deployment);
    if (!seen.in_the_way.empty()) return {"refused", {seen.in_the_way}};
    if (!seen.differences.empty()) return {"differs", seen.differences};
    return {"deployed", {}};
}

// The files that a set deploys: name, path, the ids in it.
struct SetFileView {
    const char *name;
    std::vector<std::string> ids;
};

// A part that the set leaves empty yields no file: a set with only `ca` gives one view, and one
// with both gives the certificate file first.
std::vector<SetFileView> files_of(const CertificateSet &set) {
    std::vector<SetFileView> files;
    if (!set.cert.empty()) {
        // The application's certificate leads and its chain follows in the order given: cert "a"
        // with chain "b", "c" gives the ids a, b, c.
        std::vector<std::string> ids = {set.cert};
        ids.insert(ids.end(), set.chain.begin(), set.chain.end());
        files.push_back({kCertFileName, ids});
    }
    if (!set.ca.empty()) files.push_back({kCaFileName, set.ca});
    return files;
}

Json json_strings(const std::vector<std::string> &strings) {
    std::vector<Json> elements;
    for (const std::string &text : strings) elements.push_back(json_string(text));
    return json_array(std::move(elements));
}

// Builds the object for one set, shared by list and show. Only show asks for `with_files`; the
// other members are the same in both, so a script can read either in one way.
Json json_of(const CertificateSet &set, const SetState &state, bool with_files) {
    std::vector<std::pair<std::string, Json>> members;
    // These members are plain strings and are present even when empty, such as "cert" for a set
    // that has only `ca`. "dir" is the value as given, "path" what set_directory_path makes of it.
    for (const auto &[key, value] : Fields{{"name", set.name},
                                           {"dir", set.dir},
                                           {"path", set_directory_path(set.dir)},
                                           {"owner", set.owner},
                                           {"group", set.group},
                                           {"cert", set.cert}})
        members.emplace_back(key, json_string(value));
    members.emplace_back("chain", json_strings(set.chain));
    members.emplace_back("ca", json_strings(set.ca));
    members.emplace_back("state", json_string(state.state));
    members.emplace_back("details", json_strings(state.details));
    if (with_files) {
        std::vector<Json> files;
        for (const SetFileView &file : files_of(set)) {
            std::vector<std::pair<std::string, Json>> file_members;
            file_members.emplace_back("name", json_string(file.name));
            file_members.emplace_back("path", json_string(set_directory_path(set.dir) + "/" + file.name));
            file_members.emplace_back("ids", json_strings(file.ids));
            files.push_back(json_object_of(std::move(file_members)));
        }
        members.emplace_back("files", json_array(std::move(files)));
    }
    return json_object_of(std::move(members));
}

}  // namespace

// GLib stores what it parses at the addresses named here, before prepare_set_add reads them. The
// empty entry ends the table and has to stay last.
const GOptionEntry set_add_options[] = {
    {"dir", 0, 0, G_OPTION_ARG_STRING, &add_options.dir, "Its directory, relative to the store root", "DIR"},
    {"owner", 0, 0, G_OPTION_ARG_STRING, &add_options.owner, "The user of its directory and files", "USER"},
    {"group", 0, 0, G_OPTION_ARG_STRING, &add_options.group, "The group of its directory and files", "GROUP"},
    {"cert", 0, 0, G_OPTION_ARG_STRING, &add_options.cert, "The certificate of the application", "ID"},
    {"chain", 0, 0, G_OPTION_ARG_STRING_ARRAY, &add_options.chain, "A certificate sent after it (repeatable)", "ID"},
    {"ca", 0, 0, G_OPTION_ARG_STRING_ARRAY, &add_options.ca, "A certificate that it trusts (repeatable)", "ID"},
    {},
};
const GOptionEntry set_list_options[] = {
    {"json", 0, 0, G_OPTION_ARG_NONE, &list_json, "An array for scripts", nullptr},
    {},
};
const GOptionEntry set_show_options[] = {
    {"json", 0, 0, G_OPTION_ARG_NONE, &show_json, "An object for scripts", nullptr},
    {},
};

// Checks what can be judged from the command line alone and leaves the accepted set in `pending`,
// from which run_set_add takes it. It does not open the sets.
int prepare_set_add(const Arguments &args) {
    const char *command = "set add";
    // The options are turned to "" where null, because a std::string must not be made from a null
    // pointer. This comes before the usage checks, so it has to cope with any option missing.
    pending = {args[0],
               add_options.dir ? add_options.dir : "",
               add_options.owner ? add_options.owner : "",
               add_options.group ? add_options.group : "",
               add_options.cert ? add_options.cert : "",
               strings_of(add_options.chain),
               strings_of(add_options.ca)};
    // Tests the pointers, not the text: an option given as an empty string passes here, and an
    // empty --dir is left to set_directory_acceptable.
    if (!add_options.dir || !add_options.owner || !add_options.group)
        return usage_error(command, "needs --dir, --owner and --group");
    // Comes before the next check so that --chain alone is answered with what it lacks. It also
    // refuses --chain beside --ca when there is no --cert.
    if (pending.cert.empty() && !pending.chain.empty()) return usage_error(command, "--chain needs --cert");
    if (pending.cert.empty() && pending.ca.empty()) return usage_error(command, "needs --cert or --ca");
    std::string why;
    // The second check runs only if the first passes, so `why` holds the reason of the one that
    // failed.
    if (!set_name_acceptable(pending.name, why) || !set_directory_acceptable(pending.dir, why))
        return refuse_set(pending.name, why);
    for (const std::string &id : pending.ids())
        if (!id_acceptable(id, why)) return fail(kExitRefused, "refused id '%s': %s", id.c_str(), why.c_str());
    return kExitOk;
}

// Adds or changes the set in `pending`; its arguments are not looked at, so prepare_set_add must
// have run. The steps go from harmless to lasting: resolve, examine, write the set file, deploy,
// and last clear a directory that the set has left.
int run_set_add(const Arguments &) {
    Sets sets;
    if (!load(sets)) return kExitFailure;
    const SetFile::Entry *old = sets.file().find(pending.name);
    // A copy, not a pointer, because put() below changes the entries while the old directory is
    // still needed after it. An entry with a problem is not taken as a former set: the new one is
    // then resolved without it, and its directory is not undeployed.
    std::optional<CertificateSet> former;
    if (old && old->problem.empty()) former = old->set;
    Sets::Resolution resolution = sets.resolve(pending, "", former ? &*former : nullptr);
    // The resolution brings its own exit status, so the result is not always kExitRefused as with
    // refuse_set.
    if (!resolution)
        return fail(resolution.status, "the set '%s' is refused: %s", pending.name.c_str(),
                    resolution.refusal.c_str());
    // Nothing is written for a set that cannot be deployed.
    if (Examination seen = examine_deployment(resolution.deployment); !seen.in_the_way.empty())
        return refuse_set(pending.name, seen.in_the_way);

    // The same set given again leaves the set file unwritten but is still deployed, so repeating
    // the command goes over the files once more.
    if (former && *former == pending) {
        print_line("the set '%s' is as given already", pending.name.c_str());
        return sets.deploy(pending, resolution, Sets::Telling::everything);
    }
    // Changes the sets in memory; write() makes it lasting. If that fails, the command ends before
    // any deployment, so no files are put out for a set that was not recorded.
    sets.file().put(pending);
    std::string why;
    if (!sets.file().write(sets.folders(), why))
        return fail(kExitFailure, "cannot write the certificate sets: %s", why.c_str());
    // `old` serves only as a yes or no here; after put() it must not be followed. An entry with a
    // problem counts as "changed" too.
    print_line("%s the set '%s'", old ? "changed" : "added", pending.name.c_str());
    int status = sets.deploy(pending, resolution, Sets::Telling::everything);
    // Needed only when the set has moved, since otherwise undeploy would work on the directory
    // just deployed. It runs whatever deploy returned, and the first failure is kept: deploy 0 and
    // undeploy 1 give 1, deploy 2 and undeploy 1 give 2.
    if (former && former->dir != pending.dir)
        if (int moved = sets.undeploy(*former); status == kExitOk) status = moved;
    return status;
}

int run_set_remove(const Arguments &args) {
    Sets sets;
    if (!load(sets)) return kExitFailure;
    const SetFile::Entry *entry = find(sets, args[0]);
    if (!entry) return kExitUnknownId;
    // Copied because drop() removes the entry that `entry` points to, and undeploy needs the set
    // afterwards.
    CertificateSet set = entry->set;
    // The file first: a deployment that is not taken away whole is reported
    // and belongs to no set.
    sets.file().drop(set.name);
    std::string why;
    if (!sets.file().write(sets.folders(), why))
        return fail(kExitFailure, "cannot write the certificate sets: %s", why.c_str());
    print_line("removed the set '%s'", set.name.c_str());
    // The set is gone from the file by now, so a failure here changes the exit status but does not
    // bring the set back.
    return sets.undeploy(set);
}

int run_set_list(const Arguments &) {
    Sets sets;
    if (!load(sets)) return kExitFailure;
    // The JSON form gives an array even with no sets, so a script need not handle the "no sets"
    // line.
    if (list_json) {
        std::vector<Json> all;
        for (const SetFile::Entry &entry : sets.file().entries())
            all.push_back(json_of(entry.set, state_of(sets, entry), false));
        print_json(json_array(std::move(all)));
        return kExitOk;
    }
    std::vector<Row> rows;
    // The state is examined for each set in turn. A set that is refused or differs is a row like
    // the others and does not change the exit status.
    for (const SetFile::Entry &entry : sets.file().entries()) {
        const CertificateSet &set = entry.set;
        rows.push_back({set.name, set_directory_path(set.dir), set.owner + ":" + set.group, set.cert,
                        joined(set.chain, ","), joined(set.ca, ","), state_of(sets, entry).state});
    }
    if (rows.empty())
        print_line("no sets");
    else
        print_table({"NAME", "DIRECTORY", "OWNER", "CERT", "CHAIN", "CA", "STATE"}, rows);
    return kExitOk;
}

// Shows one set with its files and the details of its state. The exit status tells whether the set
// could be shown, not whether it is deployed: "differs" and "refused" also end with kExitOk.
int run_set_show(const Arguments &args) {
    Sets sets;
    if (!load(sets)) return kExitFailure;
    const SetFile::Entry *entry = find(sets, args[0]);
    if (!entry) return kExitUnknownId;
    const CertificateSet &set = entry->set;
    SetState state = state_of(sets, *entry);
    if (show_json) {
        print_json(json_of(set, state, true));
        return kExitOk;
    }
    Fields fields = {{"name", set.name},          {"directory", set_directory_path(set.dir)},
                     {"owner", set.owner},        {"group", set.group},
                     {"cert", set.cert},          {"chain", joined(set.chain, ", ")},
                     {"ca", joined(set.ca, ", ")}};
    // One more field for each file, keyed by the file's name, with its path and the ids in it:
    // "PATH (a, b)".
    for (const SetFileView &file : files_of(set))
        fields.emplace_back(file.name,
                            set_directory_path(set.dir) + "/" + file.name + " (" + joined(file.ids, ", ") + ")");
    fields.emplace_back("state", state.state);
    if (!state.details.empty()) fields.emplace_back("details", joined(state.details, "\n"));
    print_fields(fields);
    return kExitOk;
}

// Deploys the named set, or every set when no name is given.
int run_set_deploy(const Arguments &args) {
    Sets sets;
    if (!load(sets)) return kExitFailure;
    if (!args.empty()) {
        const SetFile::Entry *entry = find(sets, args[0]);
        if (!entry) return kExitUnknownId;
        // The resolution is handed on unchecked, refusal included: judging it is left to deploy,
        // here and in the loop below.
        return sets.deploy(entry->set, sets.resolve(*entry), Sets::Telling::everything);
    }
    if (sets.file().entries().empty()) print_line("no sets");
    int status = kExitOk;
    // A set that fails does not stop the ones after it. The first failure becomes the exit status:
    // results 0, 2, 1 give 2.
    for (const SetFile::Entry &entry : sets.file().entries())
        if (int deployed = sets.deploy(entry.set, sets.resolve(entry), Sets::Telling::everything); status == kExitOk)
            status = deployed;
    return status;
}

}  // namespace tool
