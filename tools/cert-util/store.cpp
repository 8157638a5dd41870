// Order of an install: file, index entry, record. The record goes last
// because the library can take it out again only together with the entry
// (cert_util_remove_cert_from_cnf), and the file goes first so that no entry
// ever names a file that is not there. Undoing runs in reverse: the entry
// (and the record, if it was written) by one removal, then the file. The
// removal cannot run on a store file that it cannot lock, so both key files
// are tried for their lock before anything changes.

#include "store.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "cert_util.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "ownership.h"

namespace tool {
namespace {

constexpr mode_t kCertificateFileMode = 0644;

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

bool write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void sync_directory(const std::string &dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

constexpr int kNameAttempts = 100;

// A certificate file is written under STEM and this, its X's made unique,
// before it gets its name.
constexpr char kTemporaryTemplate[] = ".pem.XXXXXX";

// The text, owner and mode of a new file, on the disc; errno tells a failure.
bool fill_file(int fd, const std::string &text, const std::string &path) {
    if (!write_all(fd, text)) return false;
    // As for the key files, an owner that cannot be set is reported, not fatal.
    if (::fchown(fd, cert_util_uid_wsd(), cert_util_gid_cert()) != 0)
        report("warning: cannot give '%s' to wsd:cert: %s", path.c_str(), g_strerror(errno));
    return ::fchmod(fd, kCertificateFileMode) == 0 && ::fsync(fd) == 0;
}

// Links a file to the first of "STEM.pem", "STEM-2.pem" ... that is free;
// a name that is taken is never replaced. errno tells a failure.
bool link_to_free_name(const std::string &file, const std::string &dir, const std::string &stem, std::string &name) {
    for (int n = 1; n <= kNameAttempts; ++n) {
        name = stem;
        if (n > 1) name.append("-").append(std::to_string(n));
        name += ".pem";
        if (::link(file.c_str(), (dir + name).c_str()) == 0) return true;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

// Writes a new certificate file whole in one step: a temporary file beside
// it, complete with owner and mode, gets its name by a link. Gives back the
// name taken.
bool write_new_file(const std::string &dir, const std::string &stem, const std::string &text, std::string &name,
                    std::string &why) {
    std::string temporary = dir + stem + kTemporaryTemplate;
    int fd = g_mkstemp_full(temporary.data(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return refuse(why, g_strerror(errno));

    bool filled = fill_file(fd, text, dir + stem + ".pem");
    int failure = filled ? 0 : errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && !link_to_free_name(temporary, dir, stem, name)) failure = errno;
    ::unlink(temporary.c_str());
    if (failure) return refuse(why, g_strerror(failure));
    sync_directory(dir);
    return true;
}

// The stem of a certificate's file name: its id where that makes a
// portable name, else its fingerprint.
std::string file_stem_for(const std::string &id, const std::string &fingerprint) {
    return cert_util_is_posix_portable_filename((id + ".pem").c_str()) ? id : fingerprint;
}

bool has_record(const std::string &id) {
    std::vector<StoredRecord> records;
    bool found = read_records(id.c_str(), records, Wanted());
    forget_library_error();
    return found;
}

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
    if (::unlink(path.c_str()) != 0)
        report("could not remove '%s' again: %s", path.c_str(), g_strerror(errno));
    else
        sync_directory(directory_of(path));
}

std::array<std::string, kIdentityFields.size()> identity_of(const Record &record) {
    std::array<std::string, kIdentityFields.size()> identity;
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = record[kIdentityFields[i]];
    return identity;
}

}  // namespace

bool is_temporary_certificate_file(const std::string &name) {
    // A stem, the template's text before its X's, then as many characters as it has X's.
    const std::string_view suffix(kTemporaryTemplate);
    const std::string_view fixed = suffix.substr(0, suffix.find('X'));
    return name.size() > suffix.size() &&
           std::string_view(name).substr(name.size() - suffix.size(), fixed.size()) == fixed;
}

std::string directory_of(const std::string &path) {
    Text dir(g_path_get_dirname(path.c_str()));
    return std::string(dir.get()) + "/";
}

const std::array<CertificateType, 3> &certificate_types() {
    static const std::array<CertificateType, 3> types = {{
        {cert_util_type_cert(), cert_util_get_cert_conf_path()},
        {cert_util_type_ca(), cert_util_get_ca_path()},
        {cert_util_type_trusted(), cert_util_get_trusted_path()},
    }};
    return types;
}

bool has_entry(const std::string &id) {
    Text file(cert_util_get_file_from_id(id.c_str()));
    forget_library_error();
    return file != nullptr;
}

const char *type_directory(const std::string &type) {
    for (const CertificateType &known : certificate_types())
        if (type == known.name) return known.directory;
    return nullptr;
}

RecordsById::RecordsById(const std::vector<StoredRecord> &records) {
    for (const StoredRecord &stored : records) by_id_.emplace(stored.id, &stored.record);
}

const Record *RecordsById::find(const std::string &id) const {
    auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
}

bool certificate_path(const std::string &type, const std::string &file, std::string &path, std::string &why) {
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos)
        return refuse(why, "its file name '" + file + "' is not a plain file name in its type's directory");
    const char *dir = type_directory(type);
    if (!dir) return refuse(why, "its type '" + type + "' is none of cert, ca and trusted");
    path = dir + file;
    return true;
}

Wanted Installed::fields() {
    Wanted wanted;
    for (std::size_t field : kIdentityFields) wanted.set(field);
    return wanted;
}

Installed::Installed(const std::vector<StoredRecord> &records) {
    for (const StoredRecord &stored : records) add(stored.id, stored.record);
}

const std::string *Installed::id_of(const Record &record) const {
    auto found = ids_.find(identity_of(record));
    return found == ids_.end() ? nullptr : &found->second;
}

void Installed::add(const std::string &id, const Record &record) { ids_.emplace(identity_of(record), id); }

int refuse_installed(const std::string &id, const std::string &installed_id) {
    return fail(kExitAlreadyInstalled, "cannot install '%s': This certificate is already installed as '%s'",
                id.c_str(), installed_id.c_str());
}

bool names_acceptable(const Record &r, std::string &why) {
    forget_library_error();
    for (std::size_t first : {kSubjectC, kIssuerC}) {
        // Country is not among the checked fields.
        if (cert_util_validate_dn(r[first + 1].c_str(), r[first + 2].c_str(), r[first + 3].c_str(),
                                  r[first + 4].c_str(), r[first + 5].c_str()) != 0)
            return refuse(why, std::string(first == kSubjectC ? "subject" : "issuer") + ": " +
                                   take_library_error().message);
    }
    return true;
}

bool id_acceptable(const std::string &id, std::string &why) {
    forget_library_error();
    if (id.empty()) return refuse(why, "an id must not be empty");
    if (cert_util_validate_id(id.c_str()) != 0) return refuse(why, take_library_error().message);
    return true;
}

bool read_index(std::vector<Entry> &entries) {
    GPtrArray *raw_ids = nullptr, *raw_files = nullptr;
    int status = cert_util_get_ids_and_file_names(&raw_ids, &raw_files);
    LibraryArray ids(raw_ids), files(raw_files);
    if (status != 0) return false;
    for (guint i = 0; i < ids->len && i < files->len; ++i)
        entries.push_back({element(ids.get(), i), element(files.get(), i)});
    return true;
}

bool read_records(const char *id, std::vector<StoredRecord> &records, const Wanted &wanted) {
    LibraryArray ids = new_library_array();
    // A field not wanted gets no array, and the library does not read it.
    std::array<LibraryArray, kRecordSize> f;
    RecordArrays arrays{};
    for (std::size_t k = 0; k < f.size(); ++k)
        if (wanted[k]) arrays[k] = (f[k] = new_library_array()).get();
    int status = get_properties(id, ids.get(), arrays);
    if (status != 0) return false;
    for (guint i = 0; i < ids->len; ++i) {
        StoredRecord stored{element(ids.get(), i), {}};
        for (std::size_t k = 0; k < f.size(); ++k)
            if (f[k] && i < f[k]->len) stored.record[k] = element(f[k].get(), i);
        records.push_back(std::move(stored));
    }
    return true;
}

int install_certificate(const std::string &id, const Record &record, const std::string &fingerprint,
                        std::string &path) {
    const char *dir = type_directory(record[kType]);
    if (!dir) return fail(kExitRefused, "unknown certificate type '%s'", record[kType].c_str());
    if (int status = check_store_files_changeable(); status != kExitOk) return status;

    std::string file, why;
    if (!write_new_file(dir, file_stem_for(id, fingerprint), record[kPem], file, why))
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
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(kExitFailure, "'%s' is removed, but its file '%s' stays: %s", id.c_str(), path.c_str(),
                    g_strerror(errno));
    sync_directory(directory_of(path));
    return kExitOk;
}

int remove_orphan_record(const std::string &id) {
    forget_library_error();
    if (cert_util_add_cert_to_cnf(id.c_str(), "") != 0 || cert_util_remove_cert_from_cnf(id.c_str()) != 0)
        return library_failed(("cannot remove the record of '" + id + "'").c_str());
    return kExitOk;
}

}  // namespace tool
