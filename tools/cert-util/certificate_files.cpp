/*
 * Opens the store's folders by descriptor and reads, writes and removes the files in them relative
 * to those descriptors, so that a folder's path is not walked again between a check and its use.
 * StoreFolders goes down from the store root level by level, keeps what it opened under each path
 * and records a refusal for what it could not use; callers ask it for a StoreFolder and get
 * nullptr for a refused one. StoreFolder sorts names into certificate files and the store's own
 * files before it touches either. New text is completed in a temporary file of the same folder,
 * which then becomes a new certificate by link or replaces an own file by rename.
 */
#include "certificate_files.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "cert_util.h"
#include "descriptor_io.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "handles.h"
#include "input.h"

namespace tool {
namespace {

// Set by fchmod, so the umask does not cut it; until then a file has the 0600 that
// create_temporary gives it.
constexpr mode_t kCertificateFileMode = 0644;
// Bounds the tries for a free temporary name and also the numbered names of link_new_file.
constexpr int kNameAttempts = 100;

// A certificate file, or one of the store's own files, is written under this
// stem, ".", and six characters of the alphabet before it gets its own name:
// a hidden name that ends in no ".pem" and that neither an install nor a
// person gives a file.
constexpr char kTemporaryStem[] = ".cert-util";
constexpr std::size_t kTemporaryCharacters = 6;
// mkstemp's alphabet, which the library's writes of the key files use too.
constexpr std::string_view kTemporaryAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The text, owner and mode of a new file, on the disc; errno tells a failure.
bool fill_file(int fd, const std::string &text, const std::string &path) {
    if (!write_all(fd, text)) return false;
    // As for the key files, an owner that cannot be set is reported, not fatal.
    if (::fchown(fd, cert_util_uid_wsd(), cert_util_gid_cert()) != 0)
        report("warning: cannot give '%s' to wsd:cert: %s", path.c_str(), g_strerror(errno));
    // fsync comes last, so that it covers the owner and the mode as well as the text.
    return ::fchmod(fd, kCertificateFileMode) == 0 && ::fsync(fd) == 0;
}

// The upper bound of g_random_int_range is exclusive, so the index runs from 0 to 61 for the 62
// characters. The name may be taken already; create_temporary finds that out by creating it.
std::string temporary_name() {
    std::string name = std::string(kTemporaryStem) + ".";
    for (std::size_t i = 0; i < kTemporaryCharacters; ++i)
        name += kTemporaryAlphabet[static_cast<std::size_t>(
            g_random_int_range(0, static_cast<gint32>(kTemporaryAlphabet.size())))];
    return name;
}

// A single path component: with a slash, or as "..", a name would lead the calls relative to the
// folder's descriptor out of the folder.
bool plain_name(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The counterpart of directory_of: "/a/b/c.conf" is split into "/a/b/" there and "c.conf" here.
std::string base_name(const char *path) {
    Text base(g_path_get_basename(path));
    return base.get();
}

// The names of the store's own files that lie in `folder`: whatever an
// entry says, they are never certificate files.
std::vector<std::string> own_files_in(const std::string &folder) {
    std::vector<std::string> names;
    // The folders are compared as text, and directory_of ends its result in a slash, so `folder`
    // must end in one too or nothing matches.
    for (const char *file :
         {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full(), cert_util_get_cert_set_conf_full(),
          cert_util_get_global_crl_path(), cert_util_get_install_ca_certificates_full()})
        if (directory_of(file) == folder) names.push_back(base_name(file));
    return names;
}

}  // namespace

// Built on the first call and kept for the life of the process. StoreFolders opens the folders in
// this order, ahead of those of the key files, and its refusals follow the same order.
const std::array<CertificateType, 3> &certificate_types() {
    static const std::array<CertificateType, 3> types = {{
        {cert_util_type_cert(), cert_util_get_cert_conf_path()},
        {cert_util_type_ca(), cert_util_get_ca_path()},
        {cert_util_type_trusted(), cert_util_get_trusted_path()},
    }};
    return types;
}

// The type must match exactly; nullptr for an unknown one, which callers have to check before they
// use the result as text.
const char *type_directory(const std::string &type) {
    for (const CertificateType &known : certificate_types())
        if (type == known.name) return known.directory;
    return nullptr;
}

// Ends in a slash, as the paths do under which StoreFolders keeps its folders: "/a/b/c.conf" gives
// "/a/b/".
std::string directory_of(const std::string &path) {
    Text dir(g_path_get_dirname(path.c_str()));
    return std::string(dir.get()) + "/";
}

// `path` is set only on success. The file name is judged before the type, so an entry with both
// wrong is refused for its name.
bool certificate_path(const std::string &type, const std::string &file, std::string &path, std::string &why) {
    if (!plain_name(file))
        return refuse(why, "its file name '" + file + "' is not a plain file name in its type's directory");
    const char *dir = type_directory(type);
    if (!dir) return refuse(why, "its type '" + type + "' is none of cert, ca and trusted");
    // Joined without a separator, so the directories in certificate_types() must end in a slash.
    path = dir + file;
    return true;
}

// The length is compared first, which keeps the index of the dot within the name. For the 10
// characters of ".cert-util" a name must have 17: the stem, a dot at index 10, and six characters
// of the alphabet from index 11.
bool is_temporary_name(const std::string &name, const std::string &stem) {
    return name.size() == stem.size() + 1 + kTemporaryCharacters && name.compare(0, stem.size(), stem) == 0 &&
           name[stem.size()] == '.' &&
           name.find_first_not_of(kTemporaryAlphabet, stem.size() + 1) == std::string::npos;
}

bool is_temporary_store_file(const std::string &name) { return is_temporary_name(name, kTemporaryStem); }

// The test is made on the whole file name, suffix included. The fingerprint that stands in for an
// unsuitable id is not tested here.
std::string file_stem_for(const std::string &id, const std::string &fingerprint) {
    return cert_util_is_posix_portable_filename((id + ".pem").c_str()) ? id : fingerprint;
}

// An empty result means that the file may be used. A link count of 2 or more is refused; 0 and 1
// pass.
std::string key_file_refusal(const struct stat &st) {
    if (!S_ISREG(st.st_mode)) return std::string("it is ") + file_type_name(st.st_mode) + ", not a regular file";
    // One without a name (a writer replaced it since it was opened) is no one else's.
    if (st.st_nlink > 1)
        return "it has " + std::to_string(st.st_nlink) + " names: a hard link shares it with a file elsewhere";
    return "";
}

// own_files_ is made from path_, because the parameter has been moved from by then; path_ must
// therefore stay declared before own_files_ in the class.
StoreFolder::StoreFolder(UniqueFd fd, std::string path)
    : fd_(std::move(fd)), path_(std::move(path)), own_files_(own_files_in(path_)) {}

// Makes names that were added, replaced or removed in the folder durable; the files' own data is
// synced by fill_file.
void StoreFolder::sync() const { ::fsync(fd_.get()); }

// The gate for reading and removing certificates. Temporary files do not pass it: their last six
// characters hold no dot, so they cannot end in ".pem".
bool StoreFolder::certificate_name(const std::string &name, std::string &why) const {
    if (!plain_name(name)) return refuse(why, "it is not a plain file name");
    if (own_file(name)) return refuse(why, "it is one of the store's own files");
    if (!g_str_has_suffix(name.c_str(), ".pem")) return refuse(why, "its name does not end in .pem");
    return true;
}

bool StoreFolder::own_file(const std::string &name) const {
    for (const std::string &own : own_files_)
        if (name == own) return true;
    return false;
}

bool StoreFolder::read_certificate(const std::string &name, std::size_t limit, std::string &bytes,
                                   FileRefusal &refusal) const {
    std::string why;
    if (!certificate_name(name, why)) {
        refusal = {"not-a-certificate-file", "'" + path_ + name + "' is not a certificate file: " + why};
        return false;
    }
    return read_regular(name, limit, bytes, refusal);
}

// The opposite gate to read_certificate: it takes just the names that certificate_name refuses as
// the store's own, so no name passes both.
bool StoreFolder::read_own_file(const std::string &name, std::size_t limit, std::string &bytes,
                                FileRefusal &refusal) const {
    if (!own_file(name)) {
        refusal = {"unreadable-file", "'" + path_ + name + "' is none of the store's own files"};
        return false;
    }
    return read_regular(name, limit, bytes, refusal);
}

bool StoreFolder::read_regular(const std::string &name, std::size_t limit, std::string &bytes,
                               FileRefusal &refusal) const {
    const std::string shown = path_ + name;
    // Anything but a regular file is never opened; O_NOFOLLOW and
    // O_NONBLOCK keep one swapped in after the look from leading the open
    // elsewhere or holding it, and fstat tells what was opened.
    struct stat st {};
    // A failed look is not refused here: the open below then gives the error for the message.
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        refusal = {"not-a-regular-file", not_regular(shown, st.st_mode)};
        return false;
    }
    UniqueFd file(::openat(fd_.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    // With O_NOFOLLOW, ELOOP means that the name has become a symbolic link since the look, so its
    // kind is known without another stat.
    if (!file && errno == ELOOP) {
        refusal = {"not-a-regular-file", not_regular(shown, S_IFLNK)};
        return false;
    }
    if (!file || ::fstat(file.get(), &st) != 0) {
        // Saved before the message is built, since building it may change errno. The last field of
        // the refusal tells a file that is not there from one that cannot be opened.
        int error = errno;
        refusal = {"unreadable-file", "cannot open '" + shown + "': " + g_strerror(error), error == ENOENT};
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        refusal = {"not-a-regular-file", not_regular(shown, st.st_mode)};
        return false;
    }
    if (!read_descriptor(file.get(), shown, limit, bytes, refusal.why)) {
        refusal.kind = "unreadable-file";
        return false;
    }
    return true;
}

// O_EXCL makes the open fail on a name that exists, even as a dangling link. Only that failure is
// worth another random name; any other error ends the search at once.
bool StoreFolder::create_temporary(std::string &temporary, UniqueFd &file, std::string &why) const {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = temporary_name();
        file.reset(::openat(fd_.get(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file) return true;
        if (errno != EEXIST) return refuse(why, g_strerror(errno));
    }
    return refuse(why, g_strerror(EEXIST));
}

// `name` gives back the name that the file really got, which may carry a number after the stem.
bool StoreFolder::write_certificate(const std::string &stem, const std::string &text, std::string &name,
                                    std::string &why) const {
    if (!link_new_file(stem, text, name, why)) return false;
    sync();
    return true;
}

// Each file carries its own outcome in `written` and `why`, and one that fails does not stop those
// after it. `text` is dereferenced unchecked, so it must be set.
void StoreFolder::write_certificates(std::vector<NewCertificateFile> &files) const {
    bool any = false;
    for (NewCertificateFile &file : files) {
        file.written = link_new_file(file.stem, *file.text, file.name, file.why);
        any = any || file.written;
    }
    // One sync makes every name durable; each file's own data already is.
    if (any) sync();
}

bool StoreFolder::link_new_file(const std::string &stem, const std::string &text, std::string &name,
                                std::string &why) const {
    // A temporary file beside it, complete with owner and mode, gets its
    // name by a link, so that no reader ever sees a part of it.
    std::string temporary;
    UniqueFd file;
    if (!create_temporary(temporary, file, why)) return false;

    // The path given here serves only the warning about the owner; the name that the file ends up
    // with is not settled yet.
    int failure = file.close_after(fill_file(file.get(), text, path_ + stem + ".pem"));
    // For the stem "web" this tries web.pem, web-2.pem and so on up to web-100.pem. linkat fails
    // with EEXIST rather than replace a file, so two writers with the same stem get different
    // names. Any other error, or EEXIST on the last try, ends the loop as a failure.
    for (int n = 1; !failure; ++n) {
        name = stem;
        if (n > 1) name.append("-").append(std::to_string(n));
        name.append(".pem");
        if (::linkat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str(), 0) == 0) break;
        if (errno != EEXIST || n == kNameAttempts) failure = errno;
    }
    ::unlinkat(fd_.get(), temporary.c_str(), 0);
    // The temporary name is gone by now in either case, which leaves a linked file with one name.
    // The error was kept in `failure` because unlinkat may change errno.
    if (failure) return refuse(why, g_strerror(failure));
    return true;
}

bool StoreFolder::replace_own_file(const std::string &name, const std::string &text, std::string &why) const {
    if (!own_file(name)) return refuse(why, "'" + path_ + name + "' is none of the store's own files");
    // Complete with owner and mode before the rename makes it the file.
    std::string temporary;
    UniqueFd file;
    if (!create_temporary(temporary, file, why)) return false;
    int failure = file.close_after(fill_file(file.get(), text, path_ + name));
    // The rename swaps the new file in as one step, so a reader finds either the old text or the
    // whole new one. It also uses up the temporary name, which is why only a failure has to unlink
    // it.
    if (!failure && ::renameat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlinkat(fd_.get(), temporary.c_str(), 0);
        return refuse(why, g_strerror(failure));
    }
    sync();
    return true;
}

// `left` means that the rules forbid removing it, `failed` that the system refused; both give a
// reason. `gone_already` leaves `why` untouched.
Removal StoreFolder::remove_certificate(const std::string &name, std::string &why) const {
    if (!certificate_name(name, why)) return Removal::left;
    struct stat st {};
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Removal::gone_already;
        why = g_strerror(errno);
        return Removal::failed;
    }
    // unlinkat would remove a symbolic link or a FIFO without complaint, so the kind has to be
    // checked before it.
    if (!S_ISREG(st.st_mode)) {
        why = std::string("it is ") + file_type_name(st.st_mode) + ", not a regular file";
        return Removal::left;
    }
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) {
        // Somebody else removed it between the look and the unlink, which counts the same as not
        // finding it at all.
        if (errno == ENOENT) return Removal::gone_already;
        why = g_strerror(errno);
        return Removal::failed;
    }
    sync();
    return Removal::removed;
}

std::vector<std::string> StoreFolder::names() const { return names_in_folder(fd_.get()); }

// A symbolic link is described itself, not followed. `st` may be used only when the result is
// true.
bool StoreFolder::look(const std::string &name, struct stat &st) const {
    return plain_name(name) && ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// `seen` is the stamp from the caller's earlier look; a file that differs from it is kept, as a
// writer may be using the name again. Neither the suffix nor the own files are checked here, so
// the caller decides what is a leftover.
bool StoreFolder::remove_leftover(const std::string &name, const FileStamp &seen, std::string &why) const {
    struct stat st {};
    if (!plain_name(name)) return refuse(why, "it is not a plain file name");
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return refuse(why, g_strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(why, std::string("it is ") + file_type_name(st.st_mode));
    if (FileStamp::of(st) != seen) return refuse(why, "it was written again meanwhile");
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return refuse(why, g_strerror(errno));
    sync();
    return true;
}

StoreFolders::StoreFolders() {
    std::vector<std::string> wanted;
    for (const CertificateType &type : certificate_types()) wanted.emplace_back(type.directory);
    // Folders named twice do no harm: the walk finds them opened or refused already and adds no
    // second refusal.
    for (const char *file :
         {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full(), cert_util_get_global_crl_path()})
        wanted.push_back(directory_of(file));

    // The root itself is root's alone (it is no folder of the group's) and
    // may be a link, to keep the store on a partition of its own.
    const std::string root_path = cert_util_get_cert_root_path();
    UniqueFd root(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!root || ::fstat(root.get(), &st) != 0) {
        refusals_.push_back({root_path, "unreadable-folder", std::string("cannot open it: ") + g_strerror(errno)});
        // The root's refusal is the first one recorded, so index 0 makes every wanted folder give
        // that reason.
        for (const std::string &folder : wanted) refused_[folder] = 0;
        return;
    }
    // The root's descriptor is needed only for the walk; each folder below it keeps a descriptor
    // of its own.
    for (const std::string &folder : wanted) open_below_root(root.get(), st.st_dev, folder);
}

// O_NOFOLLOW guards only the last component of a path, so each level is opened by itself. With the
// root "/store/", the folder "/store/a/b/" leaves "/store/a/" and "/store/a/b/" in opened_, and a
// later "/store/a/c/" goes on from the first. The root path must end in a slash for these paths to
// come out right.
void StoreFolders::open_below_root(int root, dev_t device, const std::string &folder) {
    const std::string root_path = cert_util_get_cert_root_path();
    auto refuse_here = [&](const std::string &path, const char *kind, std::string why, bool missing = false) {
        // The index is taken before the push, so it is that of the new refusal. The level that
        // failed and the folder that was wanted both point to it.
        refused_[path] = refused_[folder] = refusals_.size();
        refusals_.push_back({path, kind, std::move(why), missing});
    };
    if (folder.compare(0, root_path.size(), root_path) != 0)
        return refuse_here(folder, "unreadable-folder", "it is not below the store root '" + root_path + "'");

    int parent = root;
    std::string path = root_path;
    Strv levels(g_strsplit(folder.c_str() + root_path.size(), "/", -1));
    for (gchar **level = levels.get(); *level; ++level) {
        // Splitting "a/b/" gives "a", "b" and an empty part, which names no level.
        if (**level == '\0') continue;
        path.append(*level).append("/");
        // A level refused earlier refuses what lies below it too, under the same entry, so the
        // reason is listed once.
        if (auto refused = refused_.find(path); refused != refused_.end()) {
            refused_[folder] = refused->second;
            return;
        }
        if (auto found = opened_.find(path); found != opened_.end()) {
            parent = found->second.fd_.get();
            continue;
        }
        UniqueFd fd(::openat(parent, *level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Saved because the fstatat below may change errno.
        int error = errno;
        struct stat st {};
        if (!fd) {
            // With O_DIRECTORY and O_NOFOLLOW together, a link can fail with ENOTDIR just as a
            // plain file does, so a look at the name itself has to tell them apart.
            if (::fstatat(parent, *level, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return refuse_here(path, "not-a-directory",
                                   "it is a symbolic link, and cert-util never goes through a link in the store");
            if (error == ENOTDIR)
                return refuse_here(path, "not-a-directory",
                                   std::string("it is ") + file_type_name(st.st_mode) + ", not a directory");
            return refuse_here(path, "unreadable-folder", std::string("cannot open it: ") + g_strerror(error),
                               error == ENOENT);
        }
        // `device` comes from the opened root, after any link to it was followed, so a store on
        // its own partition passes while another file system mounted below it does not.
        if (::fstat(fd.get(), &st) != 0 || st.st_dev != device)
            return refuse_here(path, "other-file-system",
                               "it is on another file system than the store '" + root_path + "'");
        // The map owns the descriptor from here on and `parent` only borrows it; it is read back
        // from the stored folder because `fd` has been moved from.
        parent = opened_.emplace(path, StoreFolder(std::move(fd), path)).first->second.fd_.get();
    }
}

// nullptr stands for an unknown type as well as for a refused folder; readable() tells which, with
// a message.
const StoreFolder *StoreFolders::of_type(const std::string &type) const {
    const char *dir = type_directory(type);
    return dir ? at(dir) : nullptr;
}

// The path must be written as the walk wrote it, slash at the end included. The pointer leads into
// this object and must not outlive it.
const StoreFolder *StoreFolders::at(const std::string &path) const {
    auto found = opened_.find(path);
    return found == opened_.end() ? nullptr : &found->second;
}

// Only recorded refusals count, so a folder that the constructor never tried passes here although
// at() has nothing for it. The message names the level that failed, which may lie above `folder`.
bool StoreFolders::usable(const std::string &folder, std::string &message) const {
    auto refused = refused_.find(folder);
    if (refused == refused_.end()) return true;
    const FolderRefusal &refusal = refusals_[refused->second];
    message = "the store folder '" + refusal.path + "' cannot be used: " + refusal.why;
    return false;
}

// A folder below one that does not exist counts as missing too, since both share one refusal.
bool StoreFolders::missing(const std::string &path) const {
    auto refused = refused_.find(path);
    return refused != refused_.end() && refusals_[refused->second].missing;
}

bool StoreFolders::readable(const std::string &type, std::string &message) const {
    const char *dir = type_directory(type);
    if (!dir) return refuse(message, "unknown certificate type '" + type + "'");
    return usable(dir, message);
}

bool StoreFolders::key_files_usable(std::string &message) const {
    return usable(directory_of(cert_util_get_cert_conf_full()), message) &&
           usable(directory_of(cert_util_get_properties_conf_full()), message);
}

bool StoreFolders::key_files_readable(std::string &message) const {
    if (!key_files_usable(message)) return false;
    for (const char *path : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
        struct stat st {};
        // at() cannot give nullptr here, because key_files_usable has shown that both folders were
        // opened; that check must stay first. A file that cannot be looked at, such as one not yet
        // written, is passed over.
        if (!at(directory_of(path))->look(base_name(path), st)) continue;
        if (std::string why = key_file_refusal(st); !why.empty())
            return refuse(message, "the store file '" + std::string(path) + "' cannot be used: " + why +
                                       "; 'cert-util check' reports it");
    }
    return true;
}

// When both the type's folder and the key files are unusable, the message is about the folder,
// which is asked first.
bool StoreFolders::changeable(const std::string &type, std::string &message) const {
    return readable(type, message) && key_files_readable(message);
}

int key_files_status(const std::string &what) {
    StoreFolders folders;
    std::string why;
    if (folders.key_files_readable(why)) return kExitOk;
    return fail(kExitFailure, "%s: %s", what.c_str(), why.c_str());
}

bool remove_leftover_file(const std::string &folder, const std::string &name, const FileStamp &seen) {
    StoreFolders folders;
    // Stands when the folder was not opened; otherwise remove_leftover puts its own reason in its
    // place.
    std::string why = "its folder cannot be used";
    const StoreFolder *opened = folders.at(folder);
    if (opened && opened->remove_leftover(name, seen, why)) return true;
    report("cannot remove '%s%s': %s", folder.c_str(), name.c_str(), why.c_str());
    return false;
}

}  // namespace tool
