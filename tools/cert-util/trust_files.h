// The folders and files of the published trust. They are root's: the
// folders 0755, the files 0644, whatever the umask. Every step works
// relative to a folder opened once, so that a name is looked up in the
// folder that was checked.
#pragma once

#include <string>
#include <vector>

#include "descriptor_io.h"
#include "unique_fd.h"

namespace tool {

class PublishedFolder {
public:
    // The folder of `path` (made, with missing levels above it, where it is
    // missing) and the last component of the path. False, with the reason,
    // for a folder that another account than root (or the caller) owns or
    // that group or others may write: anybody who may rename there could
    // steer what root writes and removes.
    bool open(const std::string &path, std::string &why);

    int fd() const { return fd_.get(); }
    const std::string &path() const { return path_; }  // of the folder
    const std::string &name() const { return name_; }  // of the published file or directory in it

private:
    UniqueFd fd_;
    std::string path_, name_;
};

struct PublishedText {
    bool found = false;
    bool as_published = false;  // a regular file of root's (or the caller's), mode 0644
    std::string text;
};

// A file of the folder `dir`, a link not followed (it is not as published).
PublishedText read_published(int dir, const std::string &name);

// Writes a new file in `dir`, which must not exist yet: the text, mode 0644,
// root's, on the disc. False, with the reason.
bool write_published(int dir, const std::string &name, const std::string &text, std::string &why);

// A name of "." NAME "." and six letters or digits, for a file or folder
// beside NAME that gets its name by rename, or never.
std::string temporary_name(const std::string &name);
// Whether `candidate` is a name that temporary_name() makes for `name`.
bool is_temporary_name_of(const std::string &candidate, const std::string &name);

// Makes a folder of the given name in `dir`, root's, 0755, and opens it.
bool make_published_folder(int dir, const std::string &name, UniqueFd &made, std::string &why);

// Removes a folder of `dir` that cert-util made, with the files in it. False,
// with the reason, when anything stays.
bool remove_published_folder(int dir, const std::string &name, std::string &why);

// Makes a rename or removal in `dir` durable.
void sync_folder(int dir);

}  // namespace tool
