/*
 * Keeps the certificate sets in a GLib key file and hands them out as checked entries. The key
 * file in memory is the master copy: reading fills it, put() and drop() edit it, and after each of
 * these parse() rebuilds the entries from it, so the two agree. Changes reach the disk only
 * through write(), which replaces the whole file with what is in memory. A caller therefore reads
 * first, edits, then writes; writing without a successful read would lose the sets on disk. Both
 * read() and write() reach the file by its base name, relative to an already open folder
 * descriptor.
 */
#include "set_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "cert_util.h"
#include "diagnostics.h"
#include "file_replacement.h"
#include "input.h"
#include "unique_fd.h"

namespace tool {
namespace {

// Far more than any device's sets take; it only bounds what is read.
constexpr std::size_t kLargestSetFile = 1u << 20;

// Only the last path component, since the file is opened and replaced relative to its folder's
// descriptor and not by its full path.
std::string set_file_name() {
    Text base(g_path_get_basename(cert_util_get_cert_set_conf_full()));
    return base.get();
}

// The folder of the set file, or nullptr with the reason.
const StoreFolder *set_file_folder(const StoreFolders &folders, std::string &why) {
    if (!folders.key_files_usable(why)) return nullptr;
    const StoreFolder *folder = folders.at(directory_of(cert_util_get_cert_set_conf_full()));
    if (!folder) why = std::string("the folder of '") + cert_util_get_cert_set_conf_full() + "' is not open";
    return folder;
}

// The match is exact and case-sensitive, so a misspelt optional key such as "Chain" is reported as
// unknown instead of passing for an absent one.
bool is_known_key(const std::string &key) {
    for (const char *known : {kSetDirKey, kSetOwnerKey, kSetGroupKey, kSetCertKey, kSetChainKey, kSetCaKey})
        if (key == known) return true;
    return false;
}

// A string value; false, with the reason, when it is missing (and needed)
// or does not read. An absent optional key gives "".
bool read_string(GKeyFile *file, const char *group, const char *key, bool needed, std::string &value,
                 std::string &why) {
    if (!needed && !g_key_file_has_key(file, group, key, nullptr)) return true;
    GError *raw = nullptr;
    Text text(g_key_file_get_string(file, group, key, &raw));
    Error error(raw);
    if (error) return refuse(why, std::string("its key '") + key + "': " + error->message);
    value = text.get();
    return true;
}

// Appends the items of a list key to `values`. GLib splits at ';', so "chain=a;b;" gives "a" and
// "b". The key is optional: when absent, `values` stays as it was and the result is true.
bool read_list(GKeyFile *file, const char *group, const char *key, std::vector<std::string> &values,
               std::string &why) {
    if (!g_key_file_has_key(file, group, key, nullptr)) return true;
    GError *raw = nullptr;
    gsize length = 0;
    Strv list(g_key_file_get_string_list(file, group, key, &length, &raw));
    Error error(raw);
    if (error) return refuse(why, std::string("its key '") + key + "': " + error->message);
    for (gsize i = 0; i < length; ++i) values.emplace_back(list.get()[i]);
    return true;
}

// Turns one group into an entry, and does so even when the group is faulty: the problem text is
// set and the set holds just what was read before it. Callers must look at `problem` before they
// use the set. An unknown key ends the work before any value is read, leaving only the name filled
// in.
SetFile::Entry entry_of(GKeyFile *file, const char *group) {
    SetFile::Entry entry;
    CertificateSet &set = entry.set;
    set.name = group;
    std::string &why = entry.problem;
    gsize count = 0;
    Strv keys(g_key_file_get_keys(file, group, &count, nullptr));
    for (gsize i = 0; i < count; ++i)
        if (!is_known_key(keys.get()[i])) {
            why = std::string("its key '") + keys.get()[i] + "' is none of the set file's keys";
            return entry;
        }
    // The first problem is the one told.
    if (read_string(file, group, kSetDirKey, true, set.dir, why) &&
        read_string(file, group, kSetOwnerKey, true, set.owner, why) &&
        read_string(file, group, kSetGroupKey, true, set.group, why) &&
        read_string(file, group, kSetCertKey, false, set.cert, why) &&
        read_list(file, group, kSetChainKey, set.chain, why))
        read_list(file, group, kSetCaKey, set.ca, why);
    return entry;
}

// An empty list writes no key at all, which read_list() reads back as an empty list. The pointers
// in `items` borrow from `values`; GLib makes its own copy during the call.
void set_list(GKeyFile *file, const char *group, const char *key, const std::vector<std::string> &values) {
    if (values.empty()) return;
    std::vector<const gchar *> items;
    for (const std::string &value : values) items.push_back(value.c_str());
    g_key_file_set_string_list(file, group, key, items.data(), items.size());
}

}  // namespace

bool SetFile::read(const StoreFolders &folders, std::string &why) {
    const std::string shown = cert_util_get_cert_set_conf_full();
    const StoreFolder *folder = set_file_folder(folders, why);
    if (!folder) return false;
    // Emptied before the file is opened, so every failure from here on leaves no sets in memory.
    // When the folder is not available, the earlier return keeps the previous contents.
    file_.reset(g_key_file_new());
    entries_.clear();
    // Not followed if it is a link, and no wait for a writer if it is a FIFO.
    UniqueFd fd(
        ::openat(folder->fd(), set_file_name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // The first use of a store: the empty key file stands, and a later put() and write() create
    // the file.
    if (!fd && errno == ENOENT) return true;
    // O_NOFOLLOW makes the open of a link fail with ELOOP. There is no descriptor to examine then,
    // so the link type is passed by hand.
    if (!fd && errno == ELOOP) return refuse(why, not_regular(shown, S_IFLNK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return refuse(why, "cannot open '" + shown + "': " + g_strerror(errno));
    // The type is taken from the open descriptor, so what is checked is the very file that is read
    // next, even if the name is replaced meanwhile.
    if (!S_ISREG(st.st_mode)) return refuse(why, not_regular(shown, st.st_mode));
    std::string text;
    if (!read_descriptor(fd.get(), shown, kLargestSetFile, text, why)) return false;
    GError *raw = nullptr;
    // Comments are kept on loading because write() puts out the whole key file; without the flag
    // they would vanish at the first change.
    bool loaded = g_key_file_load_from_data(file_.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, &raw);
    Error error(raw);
    if (!loaded) {
        file_.reset(g_key_file_new());  // a failed load leaves a part behind
        return refuse(why, "'" + shown + "' does not load: " + error->message);
    }
    parse();
    return true;
}

// Rebuilds all entries in group order. Pointers from find() and references into entries() do not
// outlive this, so they must not be kept across read(), put() or drop().
void SetFile::parse() {
    entries_.clear();
    gsize count = 0;
    Strv groups(g_key_file_get_groups(file_.get(), &count));
    for (gsize i = 0; i < count; ++i) entries_.push_back(entry_of(file_.get(), groups.get()[i]));
}

const SetFile::Entry *SetFile::find(const std::string &name) const {
    for (const Entry &entry : entries_)
        if (entry.set.name == name) return &entry;
    return nullptr;
}

void SetFile::put(const CertificateSet &set) {
    GKeyFile *file = file_.get();
    const char *group = set.name.c_str();
    // Emptied rather than removed, so that the group keeps its place.
    gsize count = 0;
    // For a new group GLib returns no keys and `count` stays 0; the first key set below then
    // creates the group. For an existing one, clearing first keeps an old "chain" or "ca" from
    // surviving when the new set has none.
    Strv keys(g_key_file_get_keys(file, group, &count, nullptr));
    for (gsize i = 0; i < count; ++i) g_key_file_remove_key(file, group, keys.get()[i], nullptr);
    g_key_file_set_string(file, group, kSetDirKey, set.dir.c_str());
    g_key_file_set_string(file, group, kSetOwnerKey, set.owner.c_str());
    g_key_file_set_string(file, group, kSetGroupKey, set.group.c_str());
    if (!set.cert.empty()) g_key_file_set_string(file, group, kSetCertKey, set.cert.c_str());
    set_list(file, group, kSetChainKey, set.chain);
    set_list(file, group, kSetCaKey, set.ca);
    parse();
}

// A name without a group changes nothing, as GLib's error is ignored.
void SetFile::drop(const std::string &name) {
    g_key_file_remove_group(file_.get(), name.c_str(), nullptr);
    parse();
}

// Looks the folder up again and leaves the object unchanged, so a failed write can be tried again
// with the same contents.
bool SetFile::write(const StoreFolders &folders, std::string &why) const {
    const StoreFolder *folder = set_file_folder(folders, why);
    if (!folder) return false;
    gsize length = 0;
    Text text(g_key_file_to_data(file_.get(), &length, nullptr));
    // As for the library's key files, an owner that cannot be set is
    // reported and does not fail the write.
    FileOwnership ownership{cert_util_uid_wsd(), cert_util_gid_cert(),
                            static_cast<mode_t>(cert_util_certificates_conf_perm()), false};
    return replace_file_in(folder->fd(), set_file_name(), std::string(text.get(), length), ownership,
                           cert_util_get_cert_set_conf_full(), why);
}

}  // namespace tool
