// Order of an install: file, index entry, record. The record goes last
// because the library can take it out again only together with the entry
// (cert_util_remove_cert_from_cnf), and the file goes first so that no entry
// ever names a file that is not there. Undoing runs in reverse: the entry
// (and the record, if it was written) by one removal, then the file. The
// removal cannot run on a store file that it cannot lock, so both key files
// are tried for their lock before anything changes.

#include "store_changes.h"

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include <glib.h>

#include "cert_util.h"
#include "certificate_files.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "store_reading.h"

namespace tool {
namespace {

// Steps to undo, run in reverse order unless the change was kept.
class Undo {
public:
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void keep() { steps_.clear(); }
    ~Undo() {
        for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) (*step)();
    }

private:
    std::vector<std::function<void()>> steps_;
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

int store_record(const std::string &id, const Record &r) { return set_properties(id.c_str(), values_of(r)); }

// Owner and mode of a key file, to be given back after a removal that
// stops at a missing record: the library then leaves the rewritten index
// with the owner and mode of a new file.
struct Metadata {
    const char *path;
    struct stat st {};
    bool known = false;

    explicit Metadata(const char *file) : path(file) { known = ::stat(path, &st) == 0; }
    void restore() const {
        struct stat now {};
        if (!known || ::stat(path, &now) != 0) return;
        if (now.st_uid != st.st_uid || now.st_gid != st.st_gid || (now.st_mode & 07777) != (st.st_mode & 07777))
            cert_util_set_own_mode_by_name(path, st.st_uid, st.st_gid, st.st_mode & 07777);
    }
};

// Takes the id's entry, and its record with it, out again, and gives both
// key files their owner and mode back; says so when anything stays behind.
void undo_entry(const std::string &id, const Metadata &index, const Metadata &properties) {
    forget_library_error();
    if (has_entry(id)) cert_util_remove_cert_from_cnf(id.c_str());
    LibraryError error = take_library_error();
    index.restore();
    properties.restore();
    if (has_entry(id) || has_record(id))
        report("could not undo the install of '%s' (%s); 'cert-util check --repair' removes what is left",
               id.c_str(), error.message.c_str());
}

void undo_file(const std::string &path) {
    if (!remove_certificate_file(path)) report("could not remove '%s' again: %s", path.c_str(), g_strerror(errno));
}

}  // namespace

int install_certificate(const std::string &id, const Record &record, const std::string &fingerprint,
                        std::string &path) {
    const char *dir = type_directory(record[kType]);
    if (!dir) return fail(kExitRefused, "unknown certificate type '%s'", record[kType].c_str());
    if (int status = check_store_files_changeable(); status != kExitOk) return status;

    std::string file, why;
    if (!write_certificate_file(dir, file_stem_for(id, fingerprint), record[kPem], file, why))
        return fail(kExitFailure, "cannot write a certificate file in '%s': %s", dir, why.c_str());
    std::string target = dir + file;
    Undo undo;
    undo.add([target] { undo_file(target); });

    forget_library_error();
    // Even a failed call may have written the entry (its mode step comes
    // after the write), so the undo looks whether it is there.
    Metadata index(cert_util_get_cert_conf_full()), properties(cert_util_get_properties_conf_full());
    undo.add([id, index, properties] { undo_entry(id, index, properties); });
    if (cert_util_add_cert_to_cnf(id.c_str(), file.c_str()) != 0)
        return library_failed(("cannot add '" + id + "' to the index").c_str());

    if (store_record(id, record) != 0) {
        LibraryError error = take_library_error();
        // The library's own duplicate check, past the tool's: the id was
        // never taken (for import, one that it made up), so it is not named.
        if (error.code == CERT_UTIL_ERR_ALREADY_INSTALLED)
            return library_failed(error, "cannot install the certificate");
        return library_failed(error, ("cannot store the record of '" + id + "'").c_str());
    }

    undo.keep();
    path = target;
    return kExitOk;
}

int remove_certificate(const std::string &id, std::string &path) {
    forget_library_error();
    Text file(cert_util_get_file_from_id(id.c_str()));
    if (!file) return library_failed(("cannot remove '" + id + "'").c_str());
    // The record's type names the directory of the file.
    std::vector<StoredRecord> records;
    bool found = read_records(id.c_str(), records, Wanted().set(kType));
    forget_library_error();
    // The library takes the entry out before it loads the records, so a
    // store that does not load would lose the entry and keep the record.
    std::vector<StoredRecord> all;
    if (!found && !read_records(nullptr, all, Wanted()))
        return library_failed(("cannot remove '" + id + "': the records do not load").c_str());

    Metadata index(cert_util_get_cert_conf_full());
    if (cert_util_remove_cert_from_cnf(id.c_str()) != 0) {
        LibraryError error = take_library_error();
        index.restore();
        if (has_entry(id)) return library_failed(error, ("cannot remove '" + id + "'").c_str());
        if (found) return library_failed(error, ("'" + id + "' left the index, but its record stays").c_str());
        // Without a record the file's directory is unknown: the file stays
        // for 'check' to find.
        return fail(kExitFailure, "'%s' had no record; its index entry is removed, its file '%s' is left",
                    id.c_str(), file.get());
    }
    if (!found) return kExitOk;  // another process took the record meanwhile; its file is not known
    std::string why;
    if (!certificate_path(records.front().record[kType], file.get(), path, why))
        return fail(kExitFailure, "removed the index entry and the record of '%s', but no file: %s", id.c_str(),
                    why.c_str());
    if (!remove_certificate_file(path))
        return fail(kExitFailure, "'%s' is removed, but its file '%s' stays: %s", id.c_str(), path.c_str(),
                    g_strerror(errno));
    return kExitOk;
}

int remove_orphan_record(const std::string &id) {
    forget_library_error();
    if (cert_util_add_cert_to_cnf(id.c_str(), "") != 0 || cert_util_remove_cert_from_cnf(id.c_str()) != 0)
        return library_failed(("cannot remove the record of '" + id + "'").c_str());
    return kExitOk;
}

}  // namespace tool
