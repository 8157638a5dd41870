// The revocation lists installed in the store's global file
// (cert_util_get_global_crl_path()): one list per issuer, in PEM form. The
// file's folder may be written by group "cert": it is one of the
// StoreFolders, and the file is read and replaced only through it.
#pragma once

#include <string>
#include <vector>

#include "anchors.h"
#include "certificate_files.h"
#include "handles.h"

namespace tool {

// The installed lists, in the file's order; none when there is no file (or
// no folder for it) or an empty one. False, with the reason, for a file that
// cannot be read, is no regular file or holds a broken list, and for a
// folder that is refused.
bool load_installed_lists(const StoreFolders &folders, std::vector<RevocationList> &lists, std::string &why);

// Replaces the file, whole and in one step, by one that holds the lists
// (none: an empty file), owned by wsd:cert, mode 0644. False, with the
// reason, when nothing was changed.
bool store_installed_lists(const StoreFolders &folders, const std::vector<X509_CRL *> &lists, std::string &why);

// The first anchor, in index order, that issued the list; nullptr for none.
const Anchor *issuer_among(const std::vector<Anchor> &anchors, X509_CRL *list);

// After a removal of `id`, whose record was `record` (its type and its
// certificate at least), also after a failure that left its file: takes out
// the lists that the certificate of a "ca" or "trusted" record issued and
// that no anchor of the store issues now, and says so. Does nothing while
// the entry is still in the index. Nothing is decoded while no list is
// installed, and the anchors are read only where one of the lists is its.
// Returns the exit status.
int remove_lists_of_removed(const StoreFolders &folders, const std::string &id, const Record &record);

}  // namespace tool
