// The file's folder may be written by group "cert": it is opened without
// following a link, and the file is read, written and renamed only relative
// to that descriptor, so that a link swapped in for the folder or the file
// redirects nothing. The new file is complete, with its owner and mode, on
// the disc before its rename makes it the file: a reader sees the old lists
// or the new ones.

#include "installed_lists.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "input.h"
#include "output.h"
#include "revocation_lists.h"
#include "store_reading.h"
#include "trust_files.h"
#include "unique_fd.h"

namespace tool {
namespace {

constexpr std::size_t kLargestListFile = 32u << 20;
constexpr int kNameAttempts = 100;

struct ListFile {
    std::string path = cert_util_get_global_crl_path();
    std::string folder = Text(g_path_get_dirname(path.c_str())).get();
    std::string name = Text(g_path_get_basename(path.c_str())).get();
};

// The folder of the file; an invalid descriptor, with errno set, where it
// cannot be opened or is a link.
UniqueFd open_folder(const ListFile &file) {
    return UniqueFd(::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string folder_failure(const ListFile &file, int err) {
    // With O_DIRECTORY, a link there fails as "not a directory".
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) && ::lstat(file.folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "the folder '" + file.folder + "' is a symbolic link";
    return "cannot open the folder '" + file.folder + "': " + g_strerror(err);
}

// A new file of a free temporary name in the folder, for writing.
UniqueFd create_temporary(int folder, const std::string &file, std::string &name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = temporary_name(file);
        UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return UniqueFd();
}

bool blank(const std::string &text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

bool load_installed_lists(std::vector<RevocationList> &lists, std::string &why) {
    ListFile file;
    UniqueFd folder = open_folder(file);
    if (!folder && errno == ENOENT) return true;
    if (!folder) return refuse(why, folder_failure(file, errno));
    // Never opened through a link, and a FIFO never makes the open wait.
    UniqueFd fd(::openat(folder.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return true;
        if (errno == ELOOP) return refuse(why, "'" + file.path + "' is a symbolic link");
        return refuse(why, "cannot open '" + file.path + "': " + g_strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return refuse(why, "cannot look at '" + file.path + "': " + g_strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(why, not_regular(file.path, st.st_mode));
    std::string bytes;
    if (!read_descriptor(fd.get(), file.path, kLargestListFile, bytes, why)) return false;
    if (blank(bytes)) return true;
    std::vector<RevocationList> read;
    if (!read_revocation_lists(bytes, read, why)) return refuse(why, "'" + file.path + "': " + why);
    for (RevocationList &list : read) lists.push_back(std::move(list));
    return true;
}

bool store_installed_lists(const std::vector<X509_CRL *> &lists, std::string &why) {
    ListFile file;
    UniqueFd folder = open_folder(file);
    if (!folder) return refuse(why, folder_failure(file, errno));
    std::string temporary;
    UniqueFd fd = create_temporary(folder.get(), file.name, temporary);
    if (!fd) return refuse(why, "cannot write in '" + file.folder + "': " + g_strerror(errno));

    bool filled = fill_store_file(fd.get(), revocation_lists_pem(lists), file.path);
    int failure = filled ? 0 : errno;
    if (::close(fd.release()) != 0 && !failure) failure = errno;
    if (!failure && ::renameat(folder.get(), temporary.c_str(), folder.get(), file.name.c_str()) != 0)
        failure = errno;
    if (failure) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return refuse(why, "cannot write '" + file.path + "': " + g_strerror(failure));
    }
    ::fsync(folder.get());
    return true;
}

const Anchor *issuer_among(const std::vector<Anchor> &anchors, X509_CRL *list) {
    for (const Anchor &anchor : anchors)
        if (issued_by(list, anchor.certificate.get())) return &anchor;
    return nullptr;
}

Certificate anchor_certificate(const std::string &id) {
    std::vector<StoredRecord> records;
    bool found = read_records(id.c_str(), records, Wanted().set(kType).set(kPem)) && !records.empty();
    forget_library_error();
    if (!found) return nullptr;
    const Record &record = records.front().record;
    if (record[kType] != cert_util_type_ca() && record[kType] != cert_util_type_trusted()) return nullptr;
    std::vector<Certificate> certificates;
    std::string why;
    if (!read_certificates(record[kPem], certificates, why) || certificates.empty()) return nullptr;
    return std::move(certificates.front());
}

int remove_lists_of_removed(const std::string &id, X509 *removed) {
    std::vector<RevocationList> lists;
    std::vector<Anchor> anchors;
    std::string why;
    if (!load_installed_lists(lists, why))
        return fail(kExitFailure, "'%s' is removed, but not its revocation list: %s", id.c_str(), why.c_str());
    if (int status = read_anchors(anchors); status != kExitOk) return status;
    std::vector<X509_CRL *> kept;
    std::size_t taken = 0;
    for (const RevocationList &list : lists) {
        // Another anchor with the same name and key still vouches for the list.
        bool orphaned = issued_by(list.get(), removed) && !issuer_among(anchors, list.get());
        if (orphaned)
            ++taken;
        else
            kept.push_back(list.get());
    }
    if (taken == 0) return kExitOk;
    if (!store_installed_lists(kept, why))
        return fail(kExitFailure, "'%s' is removed, but not its revocation list: %s", id.c_str(), why.c_str());
    print_line("removed the revocation list of '%s'", id.c_str());
    return kExitOk;
}

}  // namespace tool
