// A set is taken from the set file only as a whole: a broken rule refuses
// all of it, before anything is written, so that no application finds its
// certificates half deployed.

#include "sets.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "cert_util.h"
#include "diagnostics.h"
#include "hooks.h"
#include "output.h"
#include "store_reading.h"

namespace tool {
namespace {

// The separator depends on whether text is still empty, so the items a and b give 'a', 'b' and an
// empty list gives an empty string.
std::string quoted_list(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) text += (text.empty() ? "'" : ", '") + item + "'";
    return text;
}

// PEM texts are joined one after another. Without the line end, the END line of one would run into
// the BEGIN line of the next. An empty text stays empty.
std::string with_line_end(const std::string &pem) { return pem.empty() || pem.back() == '\n' ? pem : pem + "\n"; }

bool look_up_accounts(const CertificateSet &set, uid_t &uid, gid_t &gid, std::string &why) {
    if (cert_util_map_user_to_uid(set.owner.c_str(), &uid) != 0)
        return refuse(why, "there is no user '" + set.owner + "'");
    if (cert_util_map_group_to_gid(set.group.c_str(), &gid) != 0)
        return refuse(why, "there is no group '" + set.group + "'");
    return true;
}

// Notes gathered over the whole run until deploy_noted_sets() takes them. Being sets, they hold an
// id or name once however often it is noted.
std::set<std::string> noted_ids, noted_sets;

}  // namespace

bool Sets::read_file(std::string &why) { return file_.read(folders_, why); }

bool Sets::read_store_certificates(std::string &why) {
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    if (!read_index(index) || !read_records(nullptr, records, Wanted().set(kPem)))
        return refuse(why, "cannot read the store's certificates: " + take_library_error().message);
    // by_id points into records, so records must stay alive and unchanged while it is used. An
    // index entry without a record gets no PEM here, and resolve() then treats its id as not
    // installed.
    RecordsById by_id(records);
    for (const Entry &entry : index)
        if (const Record *record = by_id.find(entry.id)) pem_by_id_.emplace(entry.id, (*record)[kPem]);
    return true;
}

// Checks run from the set's own rules to its directory, accounts and ids, and the first that fails
// decides status and refusal. Nothing is written here. Ids are looked up in pem_by_id_, so
// read_store_certificates() must have run before.
Sets::Resolution Sets::resolve(const CertificateSet &set, const std::string &problem,
                               const CertificateSet *former) const {
    Resolution resolution;
    auto refused = [&resolution](int status, std::string why) {
        resolution.status = status;
        resolution.refusal = std::move(why);
        return resolution;
    };
    std::string why;
    if (!problem.empty()) return refused(kExitRefused, problem);
    if (!set_name_acceptable(set.name, why) || !set_directory_acceptable(set.dir, why))
        return refused(kExitRefused, why);
    // An entry of the same name is this set itself, perhaps as it was before a change, so its
    // directory is no conflict. Entries without a directory cannot overlap.
    for (const SetFile::Entry &other : file_.entries())
        if (other.set.name != set.name && !other.set.dir.empty() && directories_overlap(set.dir, other.set.dir))
            return refused(kExitRefused, "its directory '" + set.dir + "' and that of the set '" + other.set.name +
                                             "' ('" + other.set.dir + "') are the same, or one holds the other");
    Deployment &deployment = resolution.deployment;
    if (!look_up_accounts(set, deployment.uid, deployment.gid, why)) return refused(kExitRefused, why);
    // Unknown ids are collected rather than refused at the first, so one message names them all.
    // The at() calls below rely on this check, as at() throws for a missing id.
    std::vector<std::string> unknown;
    for (const std::string &id : set.ids())
        if (!pem_by_id_.count(id)) unknown.push_back(id);
    if (!unknown.empty()) return refused(kExitUnknownId, "it names what is not installed: " + quoted_list(unknown));

    deployment.dir = set.dir;
    // Without a former set, the former owner is the present one. The lookup's result is not
    // checked, so a former owner without an account does not refuse the set.
    deployment.former_uid = deployment.uid;
    if (former) cert_util_map_user_to_uid(former->owner.c_str(), &deployment.former_uid);
    // The certificate comes first and its chain follows in the set's order: cert A with chain B, C
    // gives A, B, C. Without a certificate the chain is not deployed.
    if (!set.cert.empty()) {
        std::string text = with_line_end(pem_by_id_.at(set.cert));
        for (const std::string &id : set.chain) text += with_line_end(pem_by_id_.at(id));
        deployment.cert_text = text;
    }
    if (!set.ca.empty()) {
        std::string text;
        for (const std::string &id : set.ca) text += with_line_end(pem_by_id_.at(id));
        deployment.ca_text = text;
    }
    return resolution;
}

int Sets::deploy(const CertificateSet &set, const Resolution &resolution, Telling telling) const {
    const std::string path = set_directory_path(set.dir);
    if (!resolution)
        return fail(resolution.status, "the set '%s' is refused: %s", set.name.c_str(), resolution.refusal.c_str());
    bool changed = false;
    std::string why;
    // The tool:: is needed, since a plain deploy would name this member function. The hooks are
    // told before the result is looked at, because a deployment that fails may already have
    // changed something.
    bool deployed = tool::deploy(resolution.deployment, changed, why);
    if (changed) tell_hooks({{"@" + set.name}, {}});
    if (!deployed) return fail(kExitFailure, "cannot deploy the set '%s': %s", set.name.c_str(), why.c_str());
    if (telling == Telling::everything && changed)
        print_line("deployed the set '%s': %s", set.name.c_str(), path.c_str());
    else if (telling == Telling::everything)
        print_line("the set '%s' is deployed already: %s", set.name.c_str(), path.c_str());
    else if (telling == Telling::changes && changed)
        report("deployed the set '%s' again: %s", set.name.c_str(), path.c_str());
    return kExitOk;
}

// Leaving a directory alone is reported but counts as success, so only a removal that was tried
// and failed gives a failure status.
int Sets::undeploy(const CertificateSet &set) const {
    std::string why;
    if (!set_directory_acceptable(set.dir, why)) {
        report("the set's directory is left as it is: %s", why.c_str());
        return kExitOk;
    }
    // The name comparison lets this work whether or not the set itself is still in the file.
    for (const SetFile::Entry &other : file_.entries())
        if (other.set.name != set.name && directories_overlap(set.dir, other.set.dir)) {
            report("'%s' is left as it is: the set '%s' uses it too", set_directory_path(set.dir).c_str(),
                   other.set.name.c_str());
            return kExitOk;
        }
    // The lookup's result is not checked, so an owner without an account does not stop the
    // removal.
    uid_t uid = static_cast<uid_t>(-1);
    cert_util_map_user_to_uid(set.owner.c_str(), &uid);
    bool changed = false;
    std::vector<std::string> left;
    bool done = tool::undeploy(set.dir, uid, changed, left, why);
    if (changed) tell_hooks({{"@" + set.name}, {}});
    // The note is passed as an argument, not as the format, so a percent sign in it is printed as
    // it is. Notes are told even when the removal failed.
    for (const std::string &note : left) report("%s", note.c_str());
    if (!done) return fail(kExitFailure, "cannot take the set '%s' away: %s", set.name.c_str(), why.c_str());
    if (changed) print_line("took the set '%s' away from %s", set.name.c_str(), set_directory_path(set.dir).c_str());
    return kExitOk;
}

void note_certificate_changed(const std::string &id) { noted_ids.insert(id); }
void note_set_changed(const std::string &name) { noted_sets.insert(name); }

int deploy_noted_sets() {
    if (noted_ids.empty() && noted_sets.empty()) return kExitOk;
    // The notes are emptied before anything can fail, so a second call does not repeat them.
    std::set<std::string> ids = std::exchange(noted_ids, {}), names = std::exchange(noted_sets, {});
    Sets sets;
    std::string why;
    if (!sets.read_file(why)) return fail(kExitFailure, "the sets are not deployed again: %s", why.c_str());
    // These pointers lead into the entries held by sets, which must not change until the loop
    // below ends. A set that matches by both name and id is added once.
    std::vector<const SetFile::Entry *> affected;
    for (const SetFile::Entry &entry : sets.file().entries())
        if (names.count(entry.set.name) > 0 ||
            std::any_of(ids.begin(), ids.end(), [&entry](const std::string &id) { return entry.set.uses(id); }))
            affected.push_back(&entry);
    // The store's certificates are read only for a set that follows the change.
    if (affected.empty()) return kExitOk;
    if (!sets.read_store_certificates(why))
        return fail(kExitFailure, "the sets are not deployed again: %s", why.c_str());
    int status = kExitOk;
    // One set's failure does not stop the others; the status remembers that at least one failed.
    for (const SetFile::Entry *entry : affected)
        // The command's own work is done: a set that does not follow it is a failure, not a refusal.
        if (sets.deploy(entry->set, sets.resolve(*entry), Sets::Telling::changes) != kExitOk) status = kExitFailure;
    return status;
}

int release_from_sets(const std::string &id, bool force) {
    // The set file alone: a store whose records do not load is the removal's to refuse.
    StoreFolders folders;
    SetFile file;
    std::string why;
    // Without the set file the users of the id are unknown, so the removal stops. With force it
    // goes on after a warning, and no set is changed or noted.
    if (!file.read(folders, why)) {
        if (!force) return fail(kExitFailure, "cannot tell whether a set uses '%s': %s", id.c_str(), why.c_str());
        report("warning: '%s' stays in any set that uses it: %s", id.c_str(), why.c_str());
        return kExitOk;
    }
    // Copies, not pointers, since file.put() below changes the file's entries while users is
    // walked. An entry with a problem is neither counted as a user nor rewritten.
    std::vector<CertificateSet> users;
    for (const SetFile::Entry &entry : file.entries())
        if (entry.problem.empty() && entry.set.uses(id)) users.push_back(entry.set);
    if (users.empty()) return kExitOk;
    std::vector<std::string> names;
    for (const CertificateSet &set : users) names.push_back(set.name);
    if (!force)
        return fail(kExitRefused, "'%s' is used by the sets %s; 'cert-util remove --force' takes it out of them",
                    id.c_str(), quoted_list(names).c_str());
    for (CertificateSet &set : users) {
        // The id is dropped wherever it stands, repeats included: removing X from a chain A, X, B,
        // X leaves A, B.
        if (set.cert == id) set.cert.clear();
        for (std::vector<std::string> *ids : {&set.chain, &set.ca})
            ids->erase(std::remove(ids->begin(), ids->end(), id), ids->end());
        file.put(set);
        // Noted by name, because the set no longer uses the id and a match by id would miss it.
        note_set_changed(set.name);
    }
    if (!file.write(folders, why))
        return fail(kExitFailure, "cannot take '%s' out of the sets %s: %s", id.c_str(), quoted_list(names).c_str(),
                    why.c_str());
    report("took '%s' out of the sets %s", id.c_str(), quoted_list(names).c_str());
    return kExitOk;
}

namespace {

// Deploys one set of the file again, telling nothing but a failure.
int redeploy_set(const std::string &name) {
    // Reads the file and the store afresh, since the repair may run after other repairs have
    // changed them.
    Sets sets;
    std::string why;
    if (!sets.load(why))
        return fail(kExitFailure, "the set '%s' is not deployed again: %s", name.c_str(), why.c_str());
    // The set may have left the file since the audit found it.
    const SetFile::Entry *entry = sets.file().find(name);
    if (!entry) return fail(kExitUnknownId, "there is no set '%s'", name.c_str());
    return sets.deploy(entry->set, sets.resolve(*entry), Sets::Telling::nothing);
}

}  // namespace

std::vector<SetFinding> audit_sets() {
    std::vector<SetFinding> findings;
    Sets sets;
    std::string why;
    // Nothing can be judged without the set file and the store's certificates, so this is then the
    // only finding.
    if (!sets.load(why)) {
        findings.push_back({"set-file", cert_util_get_cert_set_conf_full(), why, {}});
        return findings;
    }
    for (const SetFile::Entry &entry : sets.file().entries()) {
        Sets::Resolution resolution = sets.resolve(entry);
        if (!resolution) {
            findings.push_back({"set-refused", entry.set.name, resolution.refusal, {}});
            continue;
        }
        // Only a resolved set is compared with what is on the disc. Something in the way is
        // reported without a repair, and its differences are not listed.
        Examination seen = examine_deployment(resolution.deployment);
        if (!seen.in_the_way.empty()) {
            findings.push_back({"set-refused", entry.set.name, seen.in_the_way, {}});
            continue;
        }
        std::string detail;
        for (const std::string &difference : seen.differences) detail += (detail.empty() ? "" : "; ") + difference;
        // The repair captures the name by value, because sets and its entries are gone once this
        // function returns.
        if (!detail.empty())
            findings.push_back({"set-differs", entry.set.name, detail,
                                [name = entry.set.name] { return redeploy_set(name) == kExitOk; }});
    }
    return findings;
}

}  // namespace tool
