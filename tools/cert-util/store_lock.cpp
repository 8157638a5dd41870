// Group "cert" may write "mgmt/", so its members may put anything at a lock
// file's name. A lock file is opened without following a link, and without
// waiting for a writer should it be a FIFO, and used only when it is a
// regular file of root's with one name that others may not open: never one
// that another account made, nor a hard link to a file elsewhere. Anything
// else there is reported and left alone. What group "cert" can still do is
// what it can do to the library's own lock on the properties store: hold a
// lock file's lock (up to the bound of each wait), or remove the file, after
// which the next cert-util makes a new one and is not kept out by one that
// holds the old (a member could as well edit the index by hand). A process
// that waited on the old file sees that, once it has the lock, and locks the
// file that has the name now.
//
// The library locks only its key files and never these, so the two sets of
// locks cannot wait for each other in a circle. Other callers of the library
// are not kept out; cert-util processes are.

#include "store_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cert_util.h"
#include "diagnostics.h"

namespace tool {
namespace {

using Clock = std::chrono::steady_clock;

// The library's bound for its own lock, for the whole of the wait; the step
// is short, since a command that holds the store lock usually ends within
// milliseconds.
constexpr auto kLockBound = std::chrono::seconds(32);
constexpr auto kLockStep = std::chrono::milliseconds(20);

constexpr char kStoreLockName[] = "store.lock";
constexpr char kWriterLockName[] = "store-writer.lock";
constexpr mode_t kLockFileMode = 0640;

// "mgmt/" is the first part of the library's store names ("mgmt/store").
std::string lock_folder_name() {
    std::string name = cert_util_use_cert();
    return name.substr(0, name.find('/'));
}

class LockFolder {
public:
    LockFolder() : path_(std::string(cert_util_get_cert_root_path()) + lock_folder_name() + "/") {
        UniqueFd root(::open(cert_util_get_cert_root_path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root)
            fd_.reset(
                ::openat(root.get(), lock_folder_name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        error_ = fd_ ? 0 : errno;
        struct stat st {};
        refused_ = root && !fd_ &&
                   ::fstatat(root.get(), lock_folder_name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   !S_ISDIR(st.st_mode);
        link_ = refused_ && S_ISLNK(st.st_mode);
    }
    bool valid() const { return fd_.valid(); }
    // Whether the folder is there but is a link or no folder at all.
    bool refused() const { return refused_; }
    void report_failure() const {
        if (refused_)
            report("cannot lock the store: '%s' is %s, not the store's folder; nothing is changed through it",
                   path_.c_str(), link_ ? "a symbolic link" : "not a directory");
        else
            report("cannot open '%s' for the store's lock: %s", path_.c_str(), g_strerror(error_));
    }
    int fd() const { return fd_.get(); }
    std::string path_of(const char *name) const { return path_ + name; }

private:
    std::string path_;
    UniqueFd fd_;
    int error_ = 0;
    bool refused_ = false, link_ = false;
};

// Reports a lock file that is not the tool's; it is left as it is.
UniqueFd refuse_lock_file(const std::string &path, const char *what) {
    report("the lock file '%s' %s: it is left as it is; remove it and try again", path.c_str(), what);
    return {};
}

// A new lock file, for root and group "cert" only; invalid with errno
// EEXIST when the name is taken.
UniqueFd create_lock_file(const LockFolder &folder, const char *name) {
    // Created for root alone, then opened to the group.
    UniqueFd fd(::openat(folder.fd(), name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return fd;
    // Without the group "cert", the file stays root's alone.
    if (::fchown(fd.get(), 0, cert_util_gid_cert()) != 0 || ::fchmod(fd.get(), kLockFileMode) != 0)
        report("warning: cannot open the lock file '%s' to group cert: %s", folder.path_of(name).c_str(),
               g_strerror(errno));
    return fd;
}

// The lock file of that name, made if missing; invalid after a failure,
// which has been reported.
UniqueFd open_lock_file(const LockFolder &folder, const char *name) {
    std::string path = folder.path_of(name);
    UniqueFd fd = create_lock_file(folder, name);
    if (fd) return fd;
    // A lock needs no write access, so a read-only store is locked too.
    if (errno == EEXIST)
        fd.reset(::openat(folder.fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && errno == ELOOP) return refuse_lock_file(path, "is a symbolic link");
    if (!fd) {
        report("cannot open the lock file '%s': %s", path.c_str(), g_strerror(errno));
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        report("cannot look at the lock file '%s': %s", path.c_str(), g_strerror(errno));
        return {};
    }
    if (!S_ISREG(st.st_mode)) return refuse_lock_file(path, "is not a regular file");
    if (st.st_nlink != 1) return refuse_lock_file(path, "has another name too");
    if (st.st_uid != 0) return refuse_lock_file(path, "is not root's");
    if ((st.st_mode & S_IRWXO) != 0) return refuse_lock_file(path, "may be opened by any user");
    return fd;
}

// Whether the name still leads to the file of the descriptor.
bool still_named(const LockFolder &folder, const char *name, int fd) {
    struct stat named {};
    struct stat held {};
    return ::fstatat(folder.fd(), name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// 0 once the lock is taken, else the errno of the failure; EWOULDBLOCK
// when another holder still has it at the deadline.
int lock_until(int fd, int operation, Clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return 0;
        int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) return err;
        if (Clock::now() >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(kLockStep);
    }
}

// The lock of a lock file, taken by the deadline; invalid after a failure,
// which has been reported.
UniqueFd take(const LockFolder &folder, const char *name, int operation, Clock::time_point deadline) {
    std::string path = folder.path_of(name);
    for (;;) {
        UniqueFd fd = open_lock_file(folder, name);
        if (!fd) return fd;
        int err = lock_until(fd.get(), operation, deadline);
        if (err == 0 && still_named(folder, name, fd.get())) return fd;
        // Removed or replaced while this process waited: the file that has
        // the name now is the lock, unless time is up.
        if (err == 0 && Clock::now() < deadline) continue;
        if (err == 0 || err == EWOULDBLOCK)
            report(
                "the store is busy: '%s' is still locked after %lld seconds; try again later (lslocks "
                "shows the process that holds it)",
                path.c_str(), static_cast<long long>(kLockBound.count()));
        else
            report("cannot lock '%s': %s", path.c_str(), g_strerror(err));
        return {};
    }
}

}  // namespace

StoreLock::StoreLock(Mode mode) {
    auto deadline = Clock::now() + kLockBound;
    LockFolder folder;
    if (!folder.valid()) {
        // Then every command that would change the store stops here, so one
        // that only reads it needs no lock, and the audit can report it.
        if (mode == Mode::shared && folder.refused()) {
            needed_ = false;
            return;
        }
        folder.report_failure();
        return;
    }
    int operation = mode == Mode::shared ? LOCK_SH : LOCK_EX;
    // A writer holds the writers' lock while it waits for the store lock;
    // readers take it shared on their way in, so the readers that come after
    // a waiting writer wait behind it. Each lets it go once it holds the
    // store lock, and the next writer can queue.
    UniqueFd writers = take(folder, kWriterLockName, operation, deadline);
    if (!writers) return;
    fd_ = take(folder, kStoreLockName, operation, deadline);
}

}  // namespace tool
