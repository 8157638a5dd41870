// Order of an install: record, file, index entry. The record goes first so
// that the library's own duplicate rule refuses a copy before anything is
// written, with the one read of the store that storing it takes anyway;
// until an entry names it, the record is a leftover, which the next install
// takes over and 'check' reports. The file comes before the entry so that no
// entry ever names a file that is not there. Undoing runs in reverse: the
// entry (and the record with it) by one removal, else the record by a
// removal of its own, then the file, but only once the entry is known to be
// gone. A removal cannot run on a store file that it cannot lock, so both key
// files are tried for their lock before anything changes.
//
// A batch install (import) writes every file, then every entry, then every
// record: its records come last, so that a batch refused as a whole leaves
// no leftover behind, and a copy refused by the library costs the undo of
// one entry and one file.

#include "store_changes.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <vector>

#include <glib.h>

#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "descriptor_io.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "input.h"
#include "key_file_owners.h"
#include "sets.h"
#include "store_reading.h"

namespace tool {
namespace {

// Ignores SIGPIPE while it lives: a report to a standard error that nobody
// reads must not end the process before a change is done or undone.
class PipeSignalIgnored {
public:
    PipeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &old_);
    }
    ~PipeSignalIgnored() { ::sigaction(SIGPIPE, &old_, nullptr); }
    PipeSignalIgnored(const PipeSignalIgnored &) = delete;
    PipeSignalIgnored &operator=(const PipeSignalIgnored &) = delete;

private:
    struct sigaction old_ {};
};

// Both key files must be there and lockable for a change; found out before
// anything changes, since a removal cannot run on a store it cannot lock.
int check_store_files_changeable() {
    for (const char *path : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
        int fd = -1;
        forget_library_error();
        if (cert_util_lock(&fd, path) != 0)
            return library_failed(("cannot lock the store file '" + std::string(path) + "' for a change").c_str());
        cert_util_unlock(fd);
    }
    return kExitOk;
}

// Says once that the files of an install stay root's where an account of
// the store is missing: nobody else gets them then.
void warn_of_missing_accounts() {
    static bool warned = false;
    if (warned) return;
    warned = true;
    if (cert_util_uid_wsd() == static_cast<uid_t>(-1))
        report("warning: the user 'wsd' does not exist: the files of this install stay owned by root");
    if (cert_util_gid_cert() == static_cast<gid_t>(-1))
        report("warning: the group 'cert' does not exist: the files of this install stay in root's group");
}

int store_record(const std::string &id, const Record &r) { return set_properties(id.c_str(), values_of(r)); }

// The first step of an install and of a replace. The library's duplicate
// rule refuses a copy here, before anything is written: the store is as it
// was, and the caller finds out what holds the certificate. `called` tells
// the undo that the call ran, for a failed call may still have written the
// record (its mode step).
Failure record_step(const std::string &id, const Record &record, const std::string &failed, bool &called) {
    forget_library_error();
    if (store_record(id, record) == 0) {
        called = true;
        return {};
    }
    LibraryError error = take_library_error();
    if (error.code == CERT_UTIL_ERR_ALREADY_INSTALLED) return {kExitAlreadyInstalled, ""};
    called = true;
    return library_failure(error, failed);
}

// What an install has done so far, for its undo.
struct InstallSteps {
    bool record_called = false;  // the record step ran
    bool record_stored = false;  // and succeeded
    std::string file;            // the certificate file's name in its folder, once written
    bool index_called = false;   // a failed call may still have written the entry
};

// The steps of an install; stops at the first that fails.
Failure take_install_steps(const StoreFolder &folder, const std::string &id, const Record &record,
                           const std::string &fingerprint, InstallSteps &done) {
    if (Failure failed = record_step(id, record, "cannot store the record of '" + id + "'", done.record_called))
        return failed;
    done.record_stored = true;

    std::string file, why;
    if (!folder.write_certificate(file_stem_for(id, fingerprint), record[kPem], file, why))
        return {kExitFailure, "cannot write a certificate file in '" + folder.path() + "': " + why};
    done.file = file;

    forget_library_error();
    done.index_called = true;
    if (cert_util_add_cert_to_cnf(id.c_str(), file.c_str()) != 0)
        return library_failure(take_library_error(), "cannot add '" + id + "' to the index");
    return {};
}

// Takes the id's entry, and its record with it, out again, and gives both
// key files their owner and mode back. The id was free before the install,
// so an entry of it is the install's own. True when the entry is known to be
// gone; notes what it left otherwise, or when the record stays.
bool undo_entry(const std::string &id, const KeyFileOwners &owners, std::vector<std::string> &left) {
    forget_library_error();
    Presence entry = look_up_entry(id);
    if (entry == Presence::absent) return true;
    forget_library_error();
    bool removed = cert_util_remove_cert_from_cnf(id.c_str()) == 0;
    LibraryError error = take_library_error();
    owners.restore();
    if (removed) return true;
    // A removal that fails once the entry is out (the install's record was
    // never written, say) has undone enough.
    entry = look_up_entry(id);
    LibraryError check = take_library_error();
    if (entry == Presence::unknown) {
        left.push_back("could not check that the index entry of '" + id + "' is gone (" + check.message + ")");
        return false;
    }
    if (entry == Presence::present) {
        left.push_back("could not take the index entry of '" + id + "' out again (" + error.message + ")");
        return false;
    }
    if (look_up_record(id) != Presence::absent)
        left.push_back("the record of '" + id + "' may be left (" + error.message +
                       "); 'cert-util check' reports what is left");
    forget_library_error();
    return true;
}

// Takes out a record of the install's that no entry names: the id had no
// entry before the install, so a record of it is the install's own. The
// library removes a record only together with an entry, so one is made for
// it first: an index that cannot be written leaves the record, a leftover
// that the next install takes over. Notes what it left.
void undo_record(const std::string &id, const InstallSteps &done, const KeyFileOwners &owners,
                 std::vector<std::string> &left) {
    forget_library_error();
    Presence record = look_up_record(id);
    // A failed store that left the store unreadable did not write it.
    if (record == Presence::absent || (record == Presence::unknown && !done.record_stored)) return;
    bool removed = record == Presence::present && cert_util_add_cert_to_cnf(id.c_str(), "") == 0 &&
                   cert_util_remove_cert_from_cnf(id.c_str()) == 0;
    LibraryError error = take_library_error();
    owners.restore();
    if (!removed)
        left.push_back("the record of '" + id + "' may be left (" + error.message +
                       "); 'cert-util check' reports what is left");
}

// Undoes the steps in reverse; a file that an entry may still name is kept.
// Notes what it could not undo.
void undo_install(const StoreFolder &folder, const std::string &id, const InstallSteps &done,
                  const KeyFileOwners &owners, std::vector<std::string> &left) {
    bool entry_gone = !done.index_called || undo_entry(id, owners, left);
    if (entry_gone && done.record_called) undo_record(id, done, owners, left);
    if (!entry_gone && done.record_stored)
        left.push_back("its record is kept with the entry; 'cert-util check' reports what is left");
    if (done.file.empty()) return;
    const std::string path = folder.path() + done.file;
    std::string why;
    if (!entry_gone) {
        left.push_back("its file '" + path + "' is kept; 'cert-util check' reports what is left");
        return;
    }
    Removal removal = folder.remove_certificate(done.file, why);
    if (removal == Removal::left || removal == Removal::failed)
        left.push_back("could not remove '" + path + "' again: " + why);
}

// Whether an entry other than the one removed names the file `name` in the
// folder of `type`, or the store cannot tell: the file is then not removed.
// An index that group "cert" edits may have two entries name one file. The
// records, whose types tell the folders apart, are read only when one does.
bool named_by_another(const std::string &type, const std::string &name, std::string &why) {
    auto unreadable = [&why] {
        why = "the store no longer reads, so no other entry can be said not to name it (" +
              take_library_error().message + ")";
        return true;
    };
    std::vector<Entry> index;
    forget_library_error();
    if (!read_index(index)) return unreadable();
    // Only the entries that name the file need their types from the records.
    if (std::none_of(index.begin(), index.end(), [&name](const Entry &entry) { return entry.file == name; }))
        return false;
    std::vector<StoredRecord> records;
    if (!read_records(nullptr, records, Wanted().set(kType))) return unreadable();
    RecordsById by_id(records);
    const std::string folder = type_directory(type);
    for (const Entry &entry : index) {
        if (entry.file != name) continue;
        // An entry without a record may be of any type.
        const Record *record = by_id.find(entry.id);
        const char *other = record ? type_directory((*record)[kType]) : folder.c_str();
        if (other && folder == other) {
            why = "the entry '" + entry.id + "' names it too";
            return true;
        }
    }
    return false;
}

// Whether the store has a record of `id` that is to go with its entry, and
// its type, which names the directory of the file. Returns the exit status:
// a failure, reported, leaves everything as it is.
int type_for_removal(const std::string &id, bool &found, std::string &type) {
    // The library takes the entry out before it loads the records, so a
    // store that does not load would lose the entry and keep the record.
    Presence record = look_up_record(id);
    if (record == Presence::unknown)
        return library_failed(("cannot remove '" + id + "': the records do not load").c_str());
    found = record == Presence::present;
    if (!found) return kExitOk;
    // A record that is there but does not read leaves everything as it is.
    std::vector<StoredRecord> records;
    if (!read_records(id.c_str(), records, Wanted().set(kType)))
        return library_failed(("cannot remove '" + id + "'").c_str());
    type = records.front().record[kType];
    return kExitOk;
}

// The stem of a replacement's file: its certificate's own, so that no name
// holds one certificate and then, after another replace, a different one.
std::string replacement_stem(const std::string &id, const std::string &fingerprint) {
    std::string stem = file_stem_for(id, fingerprint);
    return stem == fingerprint ? stem : stem + "-" + fingerprint.substr(0, 16);
}

// What a replace has done so far, for its undo; a failed call may still
// have written its change.
struct ReplaceSteps {
    bool record_called = false;
    std::string file;  // the new certificate file's name, once written
    bool index_called = false;
};

Failure take_replace_steps(const StoreFolder &folder, const std::string &id, const std::string &old_file,
                           const Record &record, const std::string &fingerprint, ReplaceSteps &done) {
    if (Failure failed = record_step(id, record, "cannot replace the record of '" + id + "'", done.record_called))
        return failed;

    std::string file, why;
    if (!folder.write_certificate(replacement_stem(id, fingerprint), record[kPem], file, why))
        return {kExitFailure, "cannot write a certificate file in '" + folder.path() + "': " + why};
    done.file = file;

    forget_library_error();
    done.index_called = true;
    if (cert_util_add_cert_to_cnf(id.c_str(), file.c_str()) != 0)
        return library_failure(take_library_error(),
                               "cannot point the index entry of '" + id + "' to '" + file + "'");

    if (named_by_another(record[kType], old_file, why)) {
        report("warning: '%s%s' is left: %s", folder.path().c_str(), old_file.c_str(), why.c_str());
        return {};
    }
    Removal removal = folder.remove_certificate(old_file, why);
    if (removal == Removal::failed)
        return {kExitFailure, "cannot remove the old file '" + folder.path() + old_file + "': " + why};
    if (removal == Removal::left)
        report("warning: '%s%s' is left: %s", folder.path().c_str(), old_file.c_str(), why.c_str());
    return {};
}

// Puts the old record back where the record is not it; false when it stays
// the new one (or cannot be read).
bool undo_record(const std::string &id, const Record &old_record, std::vector<std::string> &left) {
    std::vector<StoredRecord> records;
    forget_library_error();
    if (read_records(id.c_str(), records, Wanted().set(kPem)) && !records.empty() &&
        records.front().record[kPem] == old_record[kPem])
        return true;
    forget_library_error();
    if (store_record(id, old_record) == 0) return true;
    left.push_back("could not put the old record of '" + id + "' back (" + take_library_error().message + ")");
    return false;
}

// Points the entry back at the old file where it does not name it; false
// when that fails.
bool undo_entry_file(const std::string &id, const std::string &old_file, std::vector<std::string> &left) {
    forget_library_error();
    Text file(cert_util_get_file_from_id(id.c_str()));
    if (file && old_file == file.get()) return true;
    forget_library_error();
    if (cert_util_add_cert_to_cnf(id.c_str(), old_file.c_str()) == 0) return true;
    left.push_back("could not point the index entry of '" + id + "' back to '" + old_file + "' (" +
                   take_library_error().message + ")");
    return false;
}

// Undoes the steps in reverse. The record goes back only once the entry
// names the old file again, and the new file goes only once neither names
// it: an undo that fails leaves a pair that matches, or an entry that names
// the old file beside the new record, and both files.
void undo_replace(const StoreFolder &folder, const std::string &id, const std::string &old_file,
                  const Record &old_record, const ReplaceSteps &done, const KeyFileOwners &owners,
                  std::vector<std::string> &left) {
    if (!done.record_called) return;  // nothing was written
    bool undone = (!done.index_called || undo_entry_file(id, old_file, left)) && undo_record(id, old_record, left);
    owners.restore();
    forget_library_error();
    if (done.file.empty()) return;
    const std::string path = folder.path() + done.file;
    if (!undone) {
        left.push_back("both files are kept: '" + folder.path() + old_file + "' and '" + path +
                       "'; 'cert-util check' reports what is left");
        return;
    }
    std::string why;
    Removal removal = folder.remove_certificate(done.file, why);
    if (removal == Removal::left || removal == Removal::failed)
        left.push_back("could not remove '" + path + "' again: " + why);
}

// A certificate file of the folder that no entry names and that holds the
// certificate of this fingerprint; "" for none.
std::string unnamed_file_holding(const StoreFolder &folder, const std::string &fingerprint,
                                 const std::vector<Entry> &index) {
    for (const std::string &name : names_in_folder(folder.fd())) {
        std::string bytes, why;
        FileRefusal refused;
        bool named = std::any_of(index.begin(), index.end(),
                                 [&name](const Entry &entry) { return entry.file == name; });
        if (named || !folder.certificate_name(name, why)) continue;
        if (folder.read_certificate(name, kLargestInputFile, bytes, refused) &&
            fingerprint_of_pem(bytes) == fingerprint)
            return name;
    }
    return "";
}

}  // namespace

int install_certificate(const StoreFolder &folder, const std::string &id, const Record &record,
                        const std::string &fingerprint, std::string &path) {
    if (int status = check_store_files_changeable(); status != kExitOk) return status;
    warn_of_missing_accounts();

    PipeSignalIgnored during_the_change;
    KeyFileOwners owners;
    InstallSteps done;
    Failure failure = take_install_steps(folder, id, record, fingerprint, done);
    if (!failure) {
        path = folder.path() + done.file;
        note_certificate_changed(id);
        return kExitOk;
    }
    // Undone before anything is reported, so that no report stops the undo.
    std::vector<std::string> left;
    undo_install(folder, id, done, owners, left);
    if (!failure.message.empty()) failure.report();
    for (const std::string &note : left) report("%s", note.c_str());
    return failure.status;
}

namespace {

// What a batch install has done for each certificate, and why one failed.
struct BatchSteps {
    std::vector<InstallSteps> done;
    std::vector<Failure> failures;
    explicit BatchSteps(std::size_t count) : done(count), failures(count) {}
    // The certificates that no step has failed for so far.
    std::vector<std::size_t> going_on() const {
        std::vector<std::size_t> items;
        for (std::size_t i = 0; i < failures.size(); ++i)
            if (!failures[i]) items.push_back(i);
        return items;
    }
};

void write_files(const StoreFolder &folder, const std::vector<BatchInstall> &batch, BatchSteps &steps) {
    std::vector<NewCertificateFile> files(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        files[i].stem = file_stem_for(batch[i].id, batch[i].fingerprint);
        files[i].text = &batch[i].record[kPem];
    }
    folder.write_certificates(files);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (files[i].written)
            steps.done[i].file = std::move(files[i].name);
        else
            steps.failures[i] = {kExitFailure,
                                 "cannot write a certificate file in '" + folder.path() + "': " + files[i].why};
    }
}

void add_entries(const std::vector<BatchInstall> &batch, BatchSteps &steps) {
    const std::vector<std::size_t> items = steps.going_on();
    std::vector<const char *> ids, files;
    for (std::size_t i : items) {
        ids.push_back(batch[i].id.c_str());
        files.push_back(steps.done[i].file.c_str());
        steps.done[i].index_called = true;
    }
    forget_library_error();
    std::vector<std::uint32_t> results;
    int status = add_certs_to_cnf(ids, files, results);
    LibraryError error = take_library_error();
    for (std::size_t k = 0; k < items.size(); ++k)
        if (status != 0 || results[k] != 0)
            steps.failures[items[k]] = library_failure(error,
                                                       "cannot add '" + batch[items[k]].id + "' to the index");
}

void store_records(const std::vector<BatchInstall> &batch, BatchSteps &steps) {
    const std::vector<std::size_t> items = steps.going_on();
    std::vector<const char *> ids;
    std::vector<RecordValues> records;
    for (std::size_t i : items) {
        ids.push_back(batch[i].id.c_str());
        records.push_back(values_of(batch[i].record));
    }
    forget_library_error();
    std::vector<std::uint32_t> results;
    int status = set_properties_many(ids, records, results);
    LibraryError error = take_library_error();
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string what = "cannot store the record of '" + batch[items[k]].id + "'";
        if (status != 0) steps.failures[items[k]] = library_failure(error, what);
        // The library's own duplicate check, past the tool's, as for one install.
        else if (results[k] == CERT_UTIL_ERR_ALREADY_INSTALLED)
            steps.failures[items[k]] = {kExitAlreadyInstalled, ""};
        else if (results[k] != 0)
            steps.failures[items[k]] = library_failure({results[k], error.message}, what);
    }
}

}  // namespace

void install_certificates(const StoreFolder &folder, std::vector<BatchInstall> &batch) {
    if (batch.empty()) return;
    if (int status = check_store_files_changeable(); status != kExitOk) {
        for (BatchInstall &item : batch) item.status = status;
        return;
    }
    warn_of_missing_accounts();

    PipeSignalIgnored during_the_change;
    KeyFileOwners owners;
    BatchSteps steps(batch.size());
    write_files(folder, batch, steps);
    if (!steps.going_on().empty()) add_entries(batch, steps);
    if (!steps.going_on().empty()) store_records(batch, steps);

    for (std::size_t i = 0; i < batch.size(); ++i) {
        BatchInstall &item = batch[i];
        const Failure &failure = steps.failures[i];
        item.status = failure.status;
        if (!failure) {
            item.path = folder.path() + steps.done[i].file;
            continue;
        }
        std::vector<std::string> left;
        undo_install(folder, item.id, steps.done[i], owners, left);
        if (!failure.message.empty()) failure.report();
        for (const std::string &note : left) report("%s", note.c_str());
    }
}

int take_over_leftovers(const std::vector<std::string> &ids) {
    for (const std::string &id : ids) {
        if (int status = remove_orphan_record(id); status != kExitOk) return status;
        report("replaced the record of '%s', which no index entry named", id.c_str());
    }
    return kExitOk;
}

int remove_certificate(const StoreFolders &folders, const std::string &id, const Record *record, std::string &path) {
    forget_library_error();
    Text file(cert_util_get_file_from_id(id.c_str()));
    if (!file) return library_failed(("cannot remove '" + id + "'").c_str());
    // A record that the caller read tells that the store loads, and its type.
    bool found = record != nullptr;
    std::string type = found ? (*record)[kType] : "";
    if (!found)
        if (int status = type_for_removal(id, found, type); status != kExitOk) return status;
    // The folders that the removal goes through are looked at before it
    // changes anything; an entry that names no usable path needs no type folder.
    std::string why, refused;
    bool named = found && certificate_path(type, file.get(), path, why);
    bool usable = named ? folders.changeable(type, refused) : folders.key_files_readable(refused);
    if (!usable) return fail(kExitFailure, "cannot remove '%s': %s", id.c_str(), refused.c_str());

    KeyFileOwners owners;
    if (cert_util_remove_cert_from_cnf(id.c_str()) != 0) {
        LibraryError error = take_library_error();
        owners.restore();
        if (look_up_entry(id) != Presence::absent)
            return library_failed(error, ("cannot remove '" + id + "'").c_str());
        if (found) return library_failed(error, ("'" + id + "' left the index, but its record stays").c_str());
        // Without a record the file's directory is unknown: the file stays
        // for 'check' to find.
        return fail(kExitFailure, "'%s' had no record; its index entry is removed, its file '%s' is left",
                    id.c_str(), file.get());
    }
    note_certificate_changed(id);
    if (!found) return kExitOk;  // another process took the record meanwhile; its file is not known
    if (!named)
        return fail(kExitFailure, "removed the index entry and the record of '%s', but no file: %s", id.c_str(),
                    why.c_str());
    if (named_by_another(type, file.get(), why))
        return fail(kExitFailure, "'%s' is removed, but its file '%s' is left: %s", id.c_str(), path.c_str(),
                    why.c_str());
    switch (folders.of_type(type)->remove_certificate(file.get(), why)) {
    case Removal::removed:
    case Removal::gone_already:
        return kExitOk;
    case Removal::left:
        return fail(kExitFailure, "'%s' is removed, but its file '%s' is left: %s", id.c_str(), path.c_str(),
                    why.c_str());
    case Removal::failed:
        break;
    }
    return fail(kExitFailure, "'%s' is removed, but its file '%s' stays: %s", id.c_str(), path.c_str(), why.c_str());
}

int replace_certificate(const StoreFolder &folder, const std::string &id, const std::string &old_file,
                        const Record &old_record, const Record &record, const std::string &fingerprint,
                        std::string &path) {
    if (int status = check_store_files_changeable(); status != kExitOk) return status;
    warn_of_missing_accounts();

    PipeSignalIgnored during_the_change;
    KeyFileOwners owners;
    ReplaceSteps done;
    Failure failure = take_replace_steps(folder, id, old_file, record, fingerprint, done);
    if (!failure) {
        path = folder.path() + done.file;
        note_certificate_changed(id);
        return kExitOk;
    }
    std::vector<std::string> left;
    undo_replace(folder, id, old_file, old_record, done, owners, left);
    if (!failure.message.empty()) failure.report();
    for (const std::string &note : left) report("%s", note.c_str());
    return failure.status;
}

int match_file_to_record(const std::string &id) {
    StoreFolders folders;
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    if (!read_index(index) || !read_records(id.c_str(), records, Wanted().set(kType).set(kPem)) || records.empty())
        return library_failed(("cannot read the entry and the record of '" + id + "'").c_str());
    const Record &record = records.front().record;
    std::string refused;
    if (!folders.changeable(record[kType], refused))
        return fail(kExitFailure, "cannot mend '%s': %s", id.c_str(), refused.c_str());
    const StoreFolder &folder = *folders.of_type(record[kType]);
    std::string fingerprint = fingerprint_of_pem(record[kPem]);
    if (fingerprint.empty())
        return fail(kExitFailure, "cannot mend '%s': its record holds no certificate", id.c_str());

    std::string file = unnamed_file_holding(folder, fingerprint, index), why;
    if (file.empty() && !folder.write_certificate(file_stem_for(id, fingerprint), record[kPem], file, why))
        return fail(kExitFailure, "cannot write a certificate file in '%s': %s", folder.path().c_str(), why.c_str());
    KeyFileOwners owners;
    forget_library_error();
    if (cert_util_add_cert_to_cnf(id.c_str(), file.c_str()) != 0) {
        owners.restore();
        return library_failed(("cannot point the index entry of '" + id + "' to '" + file + "'").c_str());
    }
    report("the index entry of '%s' names '%s%s' now, which holds the certificate of its record", id.c_str(),
           folder.path().c_str(), file.c_str());
    note_certificate_changed(id);
    return kExitOk;
}

int remove_orphan_record(const std::string &id) {
    KeyFileOwners owners;
    forget_library_error();
    int status = kExitOk;
    if (cert_util_add_cert_to_cnf(id.c_str(), "") != 0 || cert_util_remove_cert_from_cnf(id.c_str()) != 0)
        status = library_failed(("cannot remove the record of '" + id + "'").c_str());
    owners.restore();
    return status;
}

}  // namespace tool
