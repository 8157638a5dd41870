/*
 * Opens the folder that files are published in, level by level from "/", and reads, writes and
 * removes what lies in a folder. After the opening, everything works on a folder's descriptor and
 * a bare name, so a path that changes meanwhile leads nowhere else. Writing and making a folder
 * refuse a name that is taken, and new things stay closed to other accounts until they are
 * complete. Most failures come back as false with the reason in `why`.
 */
#include "trust_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "certificate_files.h"
#include "descriptor_io.h"
#include "diagnostics.h"
#include "handles.h"

namespace tool {
namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr std::size_t kTemporaryLetters = 6;

// Reads errno when called, so nothing that may change it can come between the failed call and
// this.
std::string errno_text(const std::string &what) { return what + ": " + g_strerror(errno); }

// Root's where cert-util runs as root; a caller's own otherwise, where it
// cannot give files away.
bool owned_as_published(const struct stat &st) { return st.st_uid == ::geteuid() && st.st_gid == ::getegid(); }

// Changes nothing and succeeds where the process is not root.
bool give_to_root(int fd) { return ::geteuid() != 0 || ::fchown(fd, 0, 0) == 0; }

// Opens the folder `name` of `dir`, making it where it is missing. Links are
// followed here: the path above the published folder is the caller's.
UniqueFd open_or_make_level(int dir, const std::string &name, const std::string &path, std::string &why) {
    // Trying to make it first leaves no gap between a check and the making. `made` also keeps the
    // owner and mode of a folder that was there already as they are.
    bool made = ::mkdirat(dir, name.c_str(), kFolderMode) == 0;
    if (!made && errno != EEXIST) {
        why = errno_text("cannot make '" + path + "'");
        return UniqueFd();
    }
    UniqueFd level(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!level) {
        why = errno_text("cannot open '" + path + "'");
        return UniqueFd();
    }
    // Whatever the umask: consumers of every account read the trust.
    if (made && (::fchmod(level.get(), kFolderMode) != 0 || !give_to_root(level.get()))) {
        why = errno_text("cannot set the owner and mode of '" + path + "'");
        return UniqueFd();
    }
    return level;
}

}  // namespace

bool PublishedFolder::open(const std::string &path, std::string &why) {
    // Makes a relative path absolute and resolves ".." by text alone: "/a/x/../b/ca.pem" gives the
    // folder "/a/b" and the name "ca.pem".
    Text canonical(g_canonicalize_filename(path.c_str(), nullptr));
    Text folder(g_path_get_dirname(canonical.get())), base(g_path_get_basename(canonical.get()));
    name_ = base.get();
    path_ = folder.get();
    if (name_.empty() || name_ == "/" || name_ == "." || name_ == "..")
        return refuse(why, "'" + path + "' names no file in a folder");

    UniqueFd level(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked;
    Strv parts(g_strsplit(path_.c_str(), "/", -1));
    for (gchar **part = parts.get(); level && *part; ++part) {
        // The split of "/a/b" starts with an empty part, and that of "/" has only empty ones,
        // which leaves the root folder itself as the level.
        if (**part == '\0') continue;
        walked.append("/").append(*part);
        level = open_or_make_level(level.get(), *part, walked, why);
    }
    if (!level) return why.empty() ? refuse(why, errno_text("cannot open '/'")) : false;

    struct stat st {};
    if (::fstat(level.get(), &st) != 0) return refuse(why, errno_text("cannot look at '" + path_ + "'"));
    // Asked of the open descriptor, so the folder judged is the one used later. Only this last
    // level is judged, not those above it.
    if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(why, "the folder '" + path_ + "' may be written by others than its owner, or its owner is " +
                               "not root: nothing is published there");
    // Set only after every check; the path and the name are set even when the folder is refused.
    fd_ = std::move(level);
    return true;
}

PublishedText read_published(int dir, const std::string &name) {
    PublishedText published;
    // Not blocking on a FIFO that somebody put there.
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd) {
        // Only a missing name counts as not found. A symbolic link fails to open too, but
        // something is there, and the caller can tell.
        published.found = errno != ENOENT;
        return published;
    }
    published.found = true;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return published;
    // In one read where the file keeps the size that it had: the CA file
    // and the store's key files are hundreds of kilobytes.
    std::string &text = published.text;
    // One byte more than the size, so that the read which finds the end needs no growth: 1000
    // bytes get room for 1001, and the second read returns 0.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // A read into no room would return 0 and pass for the end of the file. The text has at
        // least one byte here, so doubling always grows it.
        if (filled == text.size()) text.resize(text.size() * 2);
        ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            text.resize(filled);
            return published;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    // Reached only after a whole read. The mask takes in the set-id and sticky bits, so 04644 does
    // not pass for 0644.
    published.as_published = owned_as_published(st) && (st.st_mode & 07777) == kFileMode;
    return published;
}

bool write_published(int dir, const std::string &name, const std::string &text, std::string &why) {
    UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return refuse(why, errno_text("cannot create '" + name + "'"));
    // The text goes in while the file is still 0600, so no other account opens half of it. The
    // sync comes last, to cover the mode and owner too.
    bool written = write_all(fd.get(), text) && ::fchmod(fd.get(), kFileMode) == 0 && give_to_root(fd.get()) &&
                   ::fsync(fd.get()) == 0;
    int failure = fd.close_after(written);
    if (!failure) return true;
    ::unlinkat(dir, name.c_str(), 0);
    // The removal may have changed errno, which the message is made from.
    errno = failure;
    return refuse(why, errno_text("cannot write '" + name + "'"));
}

std::string temporary_name(const std::string &name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string made = "." + name + ".";
    // The array's size is 63 with its ending NUL, and the range leaves out its upper bound, so the
    // index runs from 0 to 61. "ca.pem" may give ".ca.pem.k3ZbQ9". A clash is possible;
    // write_published() then fails.
    for (std::size_t i = 0; i < kTemporaryLetters; ++i)
        made += kLetters[g_random_int_range(0, static_cast<gint32>(sizeof kLetters - 1))];
    return made;
}

bool is_temporary_name_of(const std::string &candidate, const std::string &name) {
    return is_temporary_name(candidate, "." + name);
}

bool make_published_folder(int dir, const std::string &name, UniqueFd &made, std::string &why) {
    if (::mkdirat(dir, name.c_str(), 0700) != 0) return refuse(why, errno_text("cannot make '" + name + "'"));
    made = UniqueFd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made || ::fchmod(made.get(), kFolderMode) != 0 || !give_to_root(made.get()))
        return refuse(why, errno_text("cannot set up '" + name + "'"));
    return true;
}

bool remove_published_folder(int dir, const std::string &name, std::string &why) {
    UniqueFd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return refuse(why, errno_text("cannot open '" + name + "'"));
    // Goes one level deep: a subfolder cannot be unlinked this way and ends the removal, with the
    // files before it already gone.
    for (const std::string &file : names_in_folder(folder.get()))
        if (::unlinkat(folder.get(), file.c_str(), 0) != 0)
            return refuse(why, errno_text("cannot remove '" + name + "/" + file + "'"));
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0)
        return refuse(why, errno_text("cannot remove '" + name + "'"));
    return true;
}

// Makes new, renamed or removed names last through a crash, which syncing a file alone does not
// ensure. A failure is not reported.
void sync_folder(int dir) { ::fsync(dir); }

}  // namespace tool
