// The set file: a GLib key file below "mgmt/conf/", one group per set. Group
// "cert" may write it, so it is read as untrusted input: never through a
// link, only as a regular file of bounded size, and each group's keys are
// checked before a set is taken from it. It is written whole in one step
// (wsd:cert, 0660) by a caller that holds the StoreLock exclusively.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "certificate_files.h"
#include "handles.h"
#include "set_rules.h"

namespace tool {

// The keys of a set's group.
inline constexpr char kSetDirKey[] = "dir";
inline constexpr char kSetOwnerKey[] = "owner";
inline constexpr char kSetGroupKey[] = "group";
inline constexpr char kSetCertKey[] = "cert";
inline constexpr char kSetChainKey[] = "chain";
inline constexpr char kSetCaKey[] = "ca";

class SetFile {
public:
    struct Entry {
        CertificateSet set;
        std::string problem;  // a key missing or unknown, a value that does not read; "" when none
    };

    // Reads the set file of the store; a missing file holds no sets. False,
    // with the reason, when it cannot be read or does not load: nothing may
    // then be written over it.
    bool read(const StoreFolders &folders, std::string &why);

    // The groups in file order.
    const std::vector<Entry> &entries() const { return entries_; }
    const Entry *find(const std::string &name) const;

    // Puts the set in place of its group (a new one goes last), and takes
    // one out. Other groups, and comments, stay as they were.
    void put(const CertificateSet &set);
    void drop(const std::string &name);

    // Writes the file whole in one step. False, with the reason.
    bool write(const StoreFolders &folders, std::string &why) const;

private:
    void parse();

    KeyFile file_{g_key_file_new()};
    std::vector<Entry> entries_;
};

}  // namespace tool
