// Replacing a file of an open folder as a whole: a reader of its name finds
// the old file or the new one, never a part.
#pragma once

#include <string>
#include <sys/types.h>

namespace tool {

// What a file is to be given besides its text.
struct FileOwnership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    // Whether a failure to give the file its owner fails the write; else it
    // is reported and the file keeps root's accounts.
    bool owner_required = true;
};

// Writes `text` into a new file of the folder `dir` (a temporary name,
// created without following a link), gives it its owner and mode, makes it
// durable and renames it over `name`: whatever was at the name, a link
// included, is replaced and never followed. `shown` names the file in
// messages. False, with the reason, and the name as it was.
bool replace_file_in(int dir, const std::string &name, const std::string &text, const FileOwnership &ownership,
                     const std::string &shown, std::string &why);

}  // namespace tool
