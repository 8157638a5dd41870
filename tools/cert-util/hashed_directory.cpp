/*
 * Publishes a set of certificates and revocation lists as a folder reached through a symbolic
 * link. The current generation is read first, either by published_hashes or by the publish itself,
 * and compared with the wanted files. If they differ, a new folder is filled beside it, with hard
 * links for texts that stay the same, and the link is renamed over to it. Only after that are
 * older generations removed, so a failure at an earlier step leaves the link on the old set.
 */
#include "hashed_directory.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "diagnostics.h"
#include "handles.h"
#include "trust_files.h"

namespace tool {
namespace {

// The files of the generation `name` in `folder`; none where it cannot be opened.
void read_generation(int folder, const std::string &name, Generation &generation) {
    UniqueFd dir(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir || ::fstat(dir.get(), &st) != 0) return;
    // Set only once the folder is open, so an empty name tells the callers that there is no
    // generation to compare with or link from.
    generation.name = name;
    generation.as_published = st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0755;
    for (const std::string &file : names_in_folder(dir.get())) {
        PublishedText text = read_published(dir.get(), file);
        // One such file makes the whole generation count as changed, yet its other files can still
        // be linked into the next one.
        if (!text.as_published) generation.as_published = false;
        generation.files.emplace(file, std::move(text));
    }
}

// The name of the link that is renamed over the directory's path.
std::string new_link_name(const std::string &name) { return "." + name + ".new"; }

// The generation that the link names, when cert-util made it: a temporary
// name of the directory's in the same folder. False, with the reason, when
// the path is something else than such a link or missing.
bool current_generation(const PublishedFolder &folder, const Generation &read_before, Generation &current,
                        std::string &why) {
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(folder.fd(), folder.name().c_str(), target, sizeof target - 1);
    // Nothing is published yet: `current` stays empty and the publish goes on as a first one.
    if (length < 0 && errno == ENOENT) return true;
    if (length < 0 && errno == EINVAL)
        return refuse(why,
                      "'" + folder.path() + "/" + folder.name() +
                          "' is not a symbolic link: a directory that cert-util did not publish is not replaced");
    if (length < 0)
        return refuse(why, std::string("cannot read the link '") + folder.name() + "': " + g_strerror(errno));
    // readlinkat writes no terminating null, so the length has to be given.
    std::string name(target, static_cast<std::size_t>(length));
    // A link that points elsewhere is switched over, but what it named stays.
    if (!is_temporary_name_of(name, folder.name())) return true;
    // Read for the hashes already, and nobody but root writes here.
    if (read_before.name == name && read_before.folder == folder.path()) {
        current = read_before;
        return true;
    }
    read_generation(folder.fd(), name, current);
    current.folder = folder.path();
    return true;
}

// Equal counts and a match for each wanted file together mean that the folder holds no extra file
// either, as hashed_files gives no name twice.
bool unchanged(const Generation &current, const std::vector<HashedFile> &files) {
    if (current.name.empty() || !current.as_published || current.files.size() != files.size()) return false;
    for (const HashedFile &file : files) {
        auto found = current.files.find(file.name);
        if (found == current.files.end() || found->second.text != file.text) return false;
    }
    return true;
}

// A file of the current generation with this text, to link to; "" for none.
std::string same_file(const Generation &current, const std::string &text) {
    for (const auto &[name, published] : current.files)
        if (published.as_published && published.text == text) return name;
    return "";
}

// Takes a generation that never became current away again.
class NewGeneration {
public:
    explicit NewGeneration(int folder) : folder_(folder) {}
    // Runs on each early return of the publish; a folder that was made and not kept is removed,
    // and a failure to do so is not reported.
    ~NewGeneration() {
        std::string why;
        if (!name_.empty() && !kept_) remove_published_folder(folder_, name_, why);
    }
    bool make(const std::string &directory_name, std::string &why) {
        name_ = temporary_name(directory_name);
        if (make_published_folder(folder_, name_, fd_, why)) return true;
        // With no name, the destructor has nothing to remove.
        name_.clear();
        return false;
    }
    int fd() const { return fd_.get(); }
    const std::string &name() const { return name_; }
    void keep() { kept_ = true; }

private:
    int folder_;
    std::string name_;
    UniqueFd fd_;
    bool kept_ = false;
};

// Puts each file into the new folder, as a hard link to a current file of the same text or else
// newly written. The match is by text, not by name, so a certificate whose number changed from
// HASH.1 to HASH.0 is still linked.
bool fill(NewGeneration &generation, int folder, const Generation &current, const std::vector<HashedFile> &files,
          std::string &why) {
    UniqueFd old;
    if (!current.name.empty())
        old = UniqueFd(::openat(folder, current.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (const HashedFile &file : files) {
        std::string same = old ? same_file(current, file.text) : "";
        // A link that cannot be made is no error: the file is then written below.
        if (!same.empty() && ::linkat(old.get(), same.c_str(), generation.fd(), file.name.c_str(), 0) == 0) continue;
        if (!write_published(generation.fd(), file.name, file.text, why)) return false;
    }
    // Comes before switch_link, so that the folder's entries are synced before the link names
    // them.
    sync_folder(generation.fd());
    return true;
}

// A symbolic link cannot be made over an existing name, so it is made under another one and
// renamed, which replaces the old link in one step. Its target is a bare name, looked up in the
// folder that holds the link.
bool switch_link(const PublishedFolder &folder, const std::string &generation, std::string &why) {
    std::string link = new_link_name(folder.name());
    ::unlinkat(folder.fd(), link.c_str(), 0);  // left by a publish cut short
    if (::symlinkat(generation.c_str(), folder.fd(), link.c_str()) != 0)
        return refuse(why, std::string("cannot make the link '") + link + "': " + g_strerror(errno));
    if (::renameat(folder.fd(), link.c_str(), folder.fd(), folder.name().c_str()) != 0) {
        // Kept because the unlinkat below may change errno before the message is made.
        int failure = errno;
        ::unlinkat(folder.fd(), link.c_str(), 0);
        return refuse(why, "cannot switch '" + folder.name() + "' to its new generation: " + g_strerror(failure));
    }
    sync_folder(folder.fd());
    return true;
}

// Generations other than the current one: the one just replaced, and any
// that a publish cut short left behind.
void remove_other_generations(const PublishedFolder &folder, const std::string &current) {
    for (const std::string &name : names_in_folder(folder.fd())) {
        if (name == current || !is_temporary_name_of(name, folder.name())) continue;
        struct stat st {};
        // Only real folders go; a file or link with such a name stays.
        if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::string why;
        if (!remove_published_folder(folder.fd(), name, why))
            report("warning: an old generation of '%s/%s' stays: %s", folder.path().c_str(), folder.name().c_str(),
                   why.c_str());
    }
}

}  // namespace

KnownHashes published_hashes(const std::string &path, Generation &generation) {
    KnownHashes known;
    // Made absolute by its text alone, without following links: the last part of the path is
    // itself the link to be read.
    Text canonical(g_canonicalize_filename(path.c_str(), nullptr));
    Text parent(g_path_get_dirname(canonical.get())), base(g_path_get_basename(canonical.get()));
    UniqueFd folder(::open(parent.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char target[PATH_MAX];
    ssize_t length = folder ? ::readlinkat(folder.get(), base.get(), target, sizeof target - 1) : -1;
    if (length <= 0 || !is_temporary_name_of(std::string(target, static_cast<std::size_t>(length)), base.get()))
        return known;
    read_generation(folder.get(), std::string(target, static_cast<std::size_t>(length)), generation);
    generation.folder = parent.get();
    for (const auto &[name, text] : generation.files) {
        // For "1a2b3c4d.0" only digits follow the dot, and the hash is "1a2b3c4d"; in
        // "1a2b3c4d.r0" the "r" makes the search succeed and the file is passed over.
        std::size_t dot = name.find('.');
        // HASH.N, not a revocation list's HASH.rN
        if (dot == std::string::npos || name.find_first_not_of("0123456789", dot + 1) != std::string::npos) continue;
        if (text.as_published) known.emplace(text.text, name.substr(0, dot));
    }
    return known;
}

// Two different certificates of hash 1a2b3c4d become 1a2b3c4d.0 and 1a2b3c4d.1, and a revocation
// list of that hash 1a2b3c4d.r0, since the stem with its "r" has a counter of its own.
std::vector<HashedFile> hashed_files(const std::vector<TrustItem> &items) {
    std::vector<HashedFile> files;
    std::map<std::string, int> next;  // by name stem
    std::set<std::string> seen;       // kind and text
    for (const TrustItem &item : items) {
        bool list = item.kind == TrustItem::Kind::revocation_list;
        // Repeats are dropped before the counter moves, so the numbers have no gap; OpenSSL's
        // lookup counts up from 0 and stops at the first name that is missing.
        if (!seen.insert((list ? "r" : "c") + item.pem).second) continue;
        std::string stem = item.hash + (list ? ".r" : ".");
        files.push_back({stem + std::to_string(next[stem]++), item.pem});
    }
    return files;
}

bool publish_hashed_directory(const std::string &path, const std::vector<HashedFile> &files,
                              const Generation &read_before, bool &written, std::string &why) {
    written = false;
    PublishedFolder folder;
    Generation current;
    if (!folder.open(path, why) || !current_generation(folder, read_before, current, why)) return false;
    // Even with nothing to write, leftovers of a publish cut short are cleared here.
    if (unchanged(current, files)) {
        remove_other_generations(folder, current.name);
        return true;
    }
    NewGeneration generation(folder.fd());
    // The order matters: the link may name the folder only when it is full. A failure at any step
    // returns with the generation not kept, and so removed.
    if (!generation.make(folder.name(), why) || !fill(generation, folder.fd(), current, files, why) ||
        !switch_link(folder, generation.name(), why))
        return false;
    // From here the link names this folder, so the destructor must leave it.
    generation.keep();
    written = true;
    remove_other_generations(folder, generation.name());
    return true;
}

}  // namespace tool
