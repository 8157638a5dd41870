/*
 * Loads, rewrites and prunes the store's one file of revocation lists. Reading and writing both
 * locate it through ListFile and reach it through a StoreFolder. Loading treats an absent folder
 * or file as no lists, but storing needs the folder. Removal loads the lists, drops those that no
 * remaining anchor issues, and stores the rest.
 */
#include "installed_lists.h"

#include <algorithm>

#include "cert_util.h"
#include "certificate.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "output.h"
#include "revocation_lists.h"
#include "store_reading.h"

namespace tool {
namespace {

constexpr std::size_t kLargestListFile = 32u << 20;

// Members initialise in declaration order, so `path` must stay first: the other two are derived
// from it.
struct ListFile {
    std::string path = cert_util_get_global_crl_path();
    std::string folder = directory_of(path);
    std::string name = Text(g_path_get_basename(path.c_str())).get();
};

// The file's folder; nullptr, with the reason, for one refused.
const StoreFolder *opened(const StoreFolders &folders, const ListFile &file, std::string &why) {
    const StoreFolder *folder = folders.at(file.folder);
    // usable() gives the reason for a refused folder; the general one is for a usable folder that
    // still has no handle.
    if (!folder && folders.usable(file.folder, why)) why = "cannot open the folder '" + file.folder + "'";
    return folder;
}

bool blank(const std::string &text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

bool load_installed_lists(const StoreFolders &folders, std::vector<RevocationList> &lists, std::string &why) {
    ListFile file;
    const StoreFolder *folder = opened(folders, file, why);
    if (!folder) return folders.missing(file.folder);
    std::string bytes;
    FileRefusal refused;
    // A missing file short-circuits to true, with `lists` left as it was.
    if (!folder->read_own_file(file.name, kLargestListFile, bytes, refused))
        return refused.missing || refuse(why, refused.why);
    if (blank(bytes)) return true;
    // Parsed into a local vector, so a broken file adds nothing to the caller's lists.
    std::vector<RevocationList> read;
    if (!read_revocation_lists(bytes, read, why)) return refuse(why, "'" + file.path + "': " + why);
    for (RevocationList &list : read) lists.push_back(std::move(list));
    return true;
}

bool store_installed_lists(const StoreFolders &folders, const std::vector<X509_CRL *> &lists, std::string &why) {
    ListFile file;
    const StoreFolder *folder = opened(folders, file, why);
    if (!folder) return false;
    if (!folder->replace_own_file(file.name, revocation_lists_pem(lists), why))
        return refuse(why, "cannot write '" + file.path + "': " + why);
    return true;
}

const Anchor *issuer_among(const std::vector<Anchor> &anchors, X509_CRL *list) {
    for (const Anchor &anchor : anchors)
        if (issued_by(list, anchor.certificate.get())) return &anchor;
    return nullptr;
}

int remove_lists_of_removed(const StoreFolders &folders, const std::string &id, const Record &record) {
    if (record[kType] != cert_util_type_ca() && record[kType] != cert_util_type_trusted()) return kExitOk;
    // The lists first: where none is installed, nothing needs decoding.
    std::vector<RevocationList> lists;
    std::string why;
    // A failed load is not reported yet: it matters only if the record holds a certificate and its
    // entry is really gone.
    bool loaded = load_installed_lists(folders, lists, why);
    if (loaded && lists.empty()) return kExitOk;
    std::vector<Certificate> certificates;
    std::string unread;
    if (!read_certificates(record[kPem], certificates, unread) || certificates.empty()) return kExitOk;
    // An entry that stays keeps its lists.
    if (look_up_entry(id) != Presence::absent) return kExitOk;
    if (!loaded)
        return fail(kExitFailure, "'%s' is removed, but not its revocation list: %s", id.c_str(), why.c_str());
    X509 *removed = certificates.front().get();
    // Runs parallel to `lists`: element i tells whether the removed certificate issued list i.
    std::vector<bool> issued_by_removed;
    for (const RevocationList &list : lists) issued_by_removed.push_back(issued_by(list.get(), removed));
    if (std::find(issued_by_removed.begin(), issued_by_removed.end(), true) == issued_by_removed.end())
        return kExitOk;
    // Another anchor with the same name and key still vouches for a list.
    std::vector<Anchor> anchors;
    if (int status = read_anchors(folders, anchors); status != kExitOk) return status;
    // Borrowed pointers: `lists` must stay alive and unchanged until the file is written. With
    // three lists, the second issued by the removed certificate and by no anchor, this keeps the
    // first and third, and 2 against 3 triggers the rewrite.
    std::vector<X509_CRL *> kept;
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (!issued_by_removed[i] || issuer_among(anchors, lists[i].get())) kept.push_back(lists[i].get());
    // Equal sizes mean that nothing was dropped, so the file is not rewritten.
    if (kept.size() == lists.size()) return kExitOk;
    if (!store_installed_lists(folders, kept, why))
        return fail(kExitFailure, "'%s' is removed, but not its revocation list: %s", id.c_str(), why.c_str());
    print_line("removed the revocation list of '%s'", id.c_str());
    return kExitOk;
}

}  // namespace tool
