// Owner and mode of the store's key files, set only through a descriptor
// opened without following a link: the folders are writable by group
// "cert", and a link swapped in for a key file must never pass root's
// owner change on to its target.
#pragma once

#include <array>
#include <string>
#include <sys/types.h>

#include "file_stamp.h"

namespace tool {

// Gives the key file at `path` `uid`:`gid` and `mode` when it is a regular
// file with one name (key_file_refusal) and, for an `expected` stamp, still
// that version of it. False, with
// the reason, otherwise.
bool set_key_file_owner_and_mode(const char *path, uid_t uid, gid_t gid, mode_t mode, const FileStamp *expected,
                                 std::string &why);

// The owner and mode that both key files have now, to give back to each one
// that a change left with others: the library leaves a rewritten index with
// the owner and mode of a new file (root's, 0640) when the rest of its
// change fails.
class KeyFileOwners {
public:
    KeyFileOwners();
    // Reports what it cannot give back.
    void restore() const;

private:
    struct Kept {
        const char *path;
        bool known;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    std::array<Kept, 2> kept_;
};

}  // namespace tool
