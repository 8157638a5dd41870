// The folders of the store and the files in them: the certificate files of
// the type folders, and the store's own files that the tool writes (the
// revocation lists).
//
// The folders below "mgmt/" may be written by group "cert", so a folder may
// have been swapped for a link, and an entry may name any file. A command
// therefore opens each folder that it uses once, from the store root down,
// one level at a time and never through a link (StoreFolders), and makes,
// reads, links and removes certificate files only relative to that
// descriptor (StoreFolder): a link swapped in afterwards redirects nothing.
#pragma once

#include <array>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "file_stamp.h"
#include "unique_fd.h"

namespace tool {

struct CertificateType {
    const char *name;       // "ca"
    const char *directory;  // "/etc/certs/mgmt/ca/"
};
// The three types and their certificate directories, as the library names them.
const std::array<CertificateType, 3> &certificate_types();

// The certificate directory of a type, or nullptr for a name that is no type.
const char *type_directory(const std::string &type);

// The directory of a path, with a "/" at its end.
std::string directory_of(const std::string &path);

// Full path of the certificate file that an index entry names, in the
// directory of its type. False, with the reason, for a type that is none of
// the three, and for a name that is not a plain file name ("", ".", "..", or
// one with a "/"): the index is writable by a group, so a name such as
// "../../etc/x" must never be opened or removed.
bool certificate_path(const std::string &type, const std::string &file, std::string &path, std::string &why);

// Whether `name` has exactly the form of a temporary file that mkstemp makes
// for `stem`: the stem, ".", and six characters of mkstemp's alphabet (the
// form of the library's writes of the key files).
bool is_temporary_name(const std::string &name, const std::string &stem);

// Whether a name in a store folder is that of a file whose write was cut
// short before it got its name: the form that StoreFolder gives its
// temporary files, which no certificate file and none of the store's own
// files ever has.
bool is_temporary_store_file(const std::string &name);

// The stem of a certificate's file name: its id where that makes a
// portable name, else its fingerprint.
std::string file_stem_for(const std::string &id, const std::string &fingerprint);

// Why a file that an entry names is not read or left alone; `kind` is the
// audit's name for it: "not-a-certificate-file" (a name without ".pem", or
// one of the store's own files), "not-a-regular-file" (a link, a FIFO ...)
// or "unreadable-file".
struct FileRefusal {
    const char *kind = "";
    std::string why;
    bool missing = false;  // there is no file of that name
};

// Why a key file that looks like `st` is not handed to the library, or ""
// when it is a regular file with one name. The library reads a key file
// through a link, waits on a FIFO, and rewrites it under its own name: a
// file elsewhere that a hard link shares would be copied into the store.
std::string key_file_refusal(const struct stat &st);

// What became of a certificate file that a removal was to take.
enum class Removal { removed, gone_already, left, failed };

// One of several certificate files to write together: the stem and text
// asked for, and the name taken or why none was.
struct NewCertificateFile {
    std::string stem;
    const std::string *text = nullptr;
    std::string name;
    std::string why;
    bool written = false;
};

// A folder of the store, open.
class StoreFolder {
public:
    StoreFolder(UniqueFd fd, std::string path);

    const std::string &path() const { return path_; }
    int fd() const { return fd_.get(); }

    // Whether `name` may be that of a certificate file here: a plain name
    // that ends in ".pem" and is none of the store's own files. False with
    // the reason otherwise.
    bool certificate_name(const std::string &name, std::string &why) const;

    // The bytes of the certificate file `name`: a regular file, never read
    // through a link, and never opened if it is anything else.
    bool read_certificate(const std::string &name, std::size_t limit, std::string &bytes,
                          FileRefusal &refusal) const;
    // The same for `name`, one of the store's own files in this folder.
    bool read_own_file(const std::string &name, std::size_t limit, std::string &bytes, FileRefusal &refusal) const;

    // Writes a new certificate file whole in one step, under the first free
    // name of "STEM.pem", "STEM-2.pem" ...; a name that is taken is never
    // replaced. Gives back the name taken, or false with the reason.
    bool write_certificate(const std::string &stem, const std::string &text, std::string &name,
                           std::string &why) const;
    // Writes each of `files` as write_certificate does, in order, and syncs
    // the folder once after the last: each file is durable when this returns.
    void write_certificates(std::vector<NewCertificateFile> &files) const;

    // Replaces `name`, one of the store's own files in this folder, whole in
    // one step by a file that holds `text`, wsd:cert and mode 0644 as a
    // certificate file: a reader finds the old file or the new one. False,
    // with the reason, when the file was left as it was.
    bool replace_own_file(const std::string &name, const std::string &text, std::string &why) const;

    // Removes the certificate file `name`, durably. A file that is not a
    // certificate file (see certificate_name, or not a regular file) is
    // left; `why` says why it was left or why the removal failed.
    Removal remove_certificate(const std::string &name, std::string &why) const;

    // The names in the folder.
    std::vector<std::string> names() const;
    // What `name` in the folder is, a link itself and not its target.
    bool look(const std::string &name, struct stat &st) const;

    // Removes the temporary file `name` of a write cut short, if it is still
    // the regular file that `seen` stamps; the caller judges its name.
    bool remove_leftover(const std::string &name, const FileStamp &seen, std::string &why) const;

private:
    friend class StoreFolders;
    void sync() const;
    // write_certificate without the sync of the folder.
    bool link_new_file(const std::string &stem, const std::string &text, std::string &name, std::string &why) const;
    bool own_file(const std::string &name) const;
    bool read_regular(const std::string &name, std::size_t limit, std::string &bytes, FileRefusal &refusal) const;
    // A new file of a free temporary name, open for writing.
    bool create_temporary(std::string &temporary, UniqueFd &file, std::string &why) const;

    UniqueFd fd_;
    std::string path_;                    // with "/" at its end
    std::vector<std::string> own_files_;  // the store's own files in this folder
};

// A folder that a command may not use, and why.
struct FolderRefusal {
    std::string path;
    // For the audit: "not-a-directory" (a link among them),
    // "other-file-system" or "unreadable-folder".
    const char *kind;
    std::string why;
    bool missing = false;  // it does not exist
};

// The folders of the store that the tool uses, opened once for a command:
// the three type folders, the folders of the two key files and of the
// revocation lists, and every folder between them and the store root
// ("mgmt/"). A folder below one that is refused is not opened at all.
class StoreFolders {
public:
    StoreFolders();
    StoreFolders(const StoreFolders &) = delete;
    StoreFolders &operator=(const StoreFolders &) = delete;

    // The folder of a type, or nullptr for a folder refused or no type.
    const StoreFolder *of_type(const std::string &type) const;
    // The folder at `path` (with "/" at its end), or nullptr for one refused
    // or not among them.
    const StoreFolder *at(const std::string &path) const;

    // False, with a message for the user, when the folder of `type` is
    // refused, or one that the library's writes to the key files go through.
    bool changeable(const std::string &type, std::string &message) const;
    bool readable(const std::string &type, std::string &message) const;
    bool key_files_usable(std::string &message) const;
    // As key_files_usable, and false too when a key file is there but is not
    // one that may be handed to the library (key_file_refusal). A missing
    // one is left for the library to report.
    bool key_files_readable(std::string &message) const;
    // The same for the folder at `path` (with "/" at its end).
    bool usable(const std::string &path, std::string &message) const;
    // Whether the folder at `path`, or one above it, is refused because it
    // does not exist.
    bool missing(const std::string &path) const;

    // Each refused folder once, the highest first.
    const std::vector<FolderRefusal> &refusals() const { return refusals_; }

private:
    void open_below_root(int root, dev_t device, const std::string &folder);

    std::map<std::string, StoreFolder> opened_;
    std::vector<FolderRefusal> refusals_;
    std::map<std::string, std::size_t> refused_;  // a folder, and the refusal of it or of a folder above it
};

// The exit status of a command before it reads the store through the
// library: 0 when the key files may be handed to it (key_files_readable),
// else 1, reported as "WHAT: why".
int key_files_status(const std::string &what);

// Removes the temporary file `name` of a cut write in the store folder
// `folder`, if it is still the file that `seen` stamps, through a freshly
// opened StoreFolders; reports a failure.
bool remove_leftover_file(const std::string &folder, const std::string &name, const FileStamp &seen);

}  // namespace tool
