#include "set_deployment.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "cert_util.h"
#include "descriptor_io.h"
#include "diagnostics.h"
#include "file_replacement.h"
#include "handles.h"
#include "input.h"
#include "set_rules.h"
#include "trust_files.h"
#include "unique_fd.h"

namespace tool {
namespace {

constexpr mode_t kLevelMode = 0755;
constexpr mode_t kSetFileMode = 0640;
constexpr std::size_t kLargestSetFile = 1u << 20;

std::string mode_text(mode_t mode) { return Text(g_strdup_printf("%04o", static_cast<unsigned>(mode))).get(); }

std::string accounts_text(uid_t uid, gid_t gid) { return std::to_string(uid) + ":" + std::to_string(gid); }

bool root_alone(const struct stat &st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

std::string level_refusal(const std::string &shown) {
    return "'" + shown +
           "' is in the way: the folders above a set's directory are root's, and only root may write them";
}

// Opens a level above the set's directory, made root's and 0755 where it
// is missing and `make` says so. False with `why` for one in the way; true
// with an invalid `fd` for one that is missing.
bool open_level(int parent, const std::string &name, const std::string &shown, bool make, UniqueFd &fd,
                std::string &why) {
    struct stat st {};
    bool made = false;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return refuse(why, "cannot look at '" + shown + "': " + g_strerror(errno));
        if (!make) return true;
        made = ::mkdirat(parent, name.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) return refuse(why, "cannot make '" + shown + "': " + g_strerror(errno));
    } else if (S_ISLNK(st.st_mode)) {
        return refuse(why, "'" + shown + "' is a symbolic link, which cert-util never follows");
    }
    fd.reset(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ELOOP)
        return refuse(why, "'" + shown + "' is a symbolic link, which cert-util never follows");
    if (!fd && errno == ENOTDIR) return refuse(why, "'" + shown + "' is in the way: it is not a directory");
    if (!fd) return refuse(why, "cannot open '" + shown + "': " + g_strerror(errno));
    // Root's and 0755 whatever the umask, so that the set's owner can reach
    // the directory below.
    if (made && (::fchown(fd.get(), 0, 0) != 0 || ::fchmod(fd.get(), kLevelMode) != 0))
        return refuse(why, "cannot set up '" + shown + "': " + g_strerror(errno));
    if (::fstat(fd.get(), &st) != 0) return refuse(why, "cannot look at '" + shown + "': " + g_strerror(errno));
    if (!root_alone(st)) return refuse(why, level_refusal(shown));
    return true;
}

// A set's directory and the level that holds it, as found.
struct Place {
    UniqueFd parent;  // invalid when a level above is missing
    std::string name;
    UniqueFd dir;  // invalid when missing
    struct stat st {};
};

// Walks from the store root to the set's directory, making the levels above
// it where `make` says so. False with `why` when something is in the way.
bool find_place(const std::string &dir, bool make, Place &place, std::string &why) {
    std::string shown = cert_util_get_cert_root_path();
    // The store root may be a link to where the store really is.
    UniqueFd level(::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!level || ::fstat(level.get(), &st) != 0)
        return refuse(why, "cannot open '" + shown + "': " + g_strerror(errno));
    if (!root_alone(st)) return refuse(why, level_refusal(shown));

    Strv parts(g_strsplit(dir.c_str(), "/", -1));
    gchar **part = parts.get();
    for (; part[0] && part[1]; ++part) {
        shown += std::string(*part) + "/";
        UniqueFd next;
        if (!open_level(level.get(), *part, shown, make, next, why)) return false;
        if (!next) return true;  // missing, and so is everything below
        level = std::move(next);
    }
    place.name = *part;
    place.parent = std::move(level);
    shown += place.name;
    if (::fstatat(place.parent.get(), place.name.c_str(), &place.st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        return refuse(why, "cannot look at '" + shown + "': " + g_strerror(errno));
    }
    if (S_ISLNK(place.st.st_mode))
        return refuse(why, "'" + shown + "' is a symbolic link, which cert-util never follows");
    if (!S_ISDIR(place.st.st_mode))
        return refuse(why, "'" + shown + "' is in the way: it is " + file_type_name(place.st.st_mode));
    place.dir.reset(
        ::openat(place.parent.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!place.dir || ::fstat(place.dir.get(), &place.st) != 0)
        return refuse(why, "cannot open '" + shown + "': " + g_strerror(errno));
    return true;
}

// A directory that a set of `uid` (or of `former_uid` before) may take: an
// empty one of root's, or one of its owner's. Root's files cannot be told
// from those of a folder of root's that no set made, so a set of root's takes
// a folder that holds files only when it has the mode that sets are given.
bool directory_is_the_sets(const Place &place, uid_t uid, uid_t former_uid) {
    uid_t owner = place.st.st_uid;
    if (owner == 0 && names_in_folder(place.dir.get()).empty()) return true;
    if (owner != uid && owner != former_uid) return false;
    return owner != 0 || (place.st.st_mode & 07777) == application_directory_mode();
}

// A file at one of the set's names, as found.
struct FileState {
    bool present = false;
    bool the_sets = false;  // a regular file of one name, the set's owner's or its former owner's
    struct stat st {};
    std::string text;
    std::string why;  // why it is not the set's, or why it could not be read
};

FileState look_at(int dir, const std::string &name, const std::string &shown, uid_t uid, uid_t former_uid) {
    FileState file;
    if (::fstatat(dir, name.c_str(), &file.st, AT_SYMLINK_NOFOLLOW) != 0) {
        file.present = errno != ENOENT;
        file.why = "cannot look at '" + shown + "': " + g_strerror(errno);
        return file;
    }
    file.present = true;
    if (!S_ISREG(file.st.st_mode)) {
        file.why = "'" + shown + "' is in the way: it is " + file_type_name(file.st.st_mode);
        return file;
    }
    if (file.st.st_nlink != 1) {
        file.why = "'" + shown + "' is in the way: it has another name too";
        return file;
    }
    if (file.st.st_uid != uid && file.st.st_uid != former_uid) {
        file.why = "'" + shown + "' is in the way: the set did not make it (it is " +
                   std::to_string(file.st.st_uid) + "'s)";
        return file;
    }
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        file.why = "cannot open '" + shown + "': " + g_strerror(errno);
        return file;
    }
    file.the_sets = read_descriptor(fd.get(), shown, kLargestSetFile, file.text, file.why);
    return file;
}

// What is to be done about one of the set's files.
enum class FileStep { none, write, remove };

FileStep step_for(const FileState &file, const std::optional<std::string> &wanted, const Deployment &deployment,
                  const std::string &shown, Examination &seen) {
    if (!wanted) {
        if (!file.the_sets) return FileStep::none;  // not the set's: left alone
        seen.differences.push_back("'" + shown + "' is no longer part of the set");
        return FileStep::remove;
    }
    if (!file.present) {
        seen.differences.push_back("'" + shown + "' is missing");
        return FileStep::write;
    }
    if (!file.the_sets) {
        if (seen.in_the_way.empty()) seen.in_the_way = file.why;
        return FileStep::none;
    }
    std::size_t before = seen.differences.size();
    if (file.text != *wanted) seen.differences.push_back("'" + shown + "' differs from the store");
    if (file.st.st_uid != deployment.uid || file.st.st_gid != deployment.gid)
        seen.differences.push_back("'" + shown + "' is owned by " + accounts_text(file.st.st_uid, file.st.st_gid) +
                                   ", not " + accounts_text(deployment.uid, deployment.gid));
    if ((file.st.st_mode & 07777) != kSetFileMode)
        seen.differences.push_back("'" + shown + "' has mode " + mode_text(file.st.st_mode & 07777) + ", not " +
                                   mode_text(kSetFileMode));
    return seen.differences.size() > before ? FileStep::write : FileStep::none;
}

struct WantedFile {
    const char *name;
    const std::optional<std::string> &wanted;
};

// Examines the set's files in its open directory; the steps that would make them right.
std::vector<FileStep> examine_files(int dir, const Deployment &deployment, Examination &seen) {
    std::vector<FileStep> steps;
    for (const WantedFile &file :
         {WantedFile{kCertFileName, deployment.cert_text}, WantedFile{kCaFileName, deployment.ca_text}}) {
        std::string shown = set_directory_path(deployment.dir) + "/" + file.name;
        FileState state = look_at(dir, file.name, shown, deployment.uid, deployment.former_uid);
        steps.push_back(step_for(state, file.wanted, deployment, shown, seen));
    }
    return steps;
}

// Examines the directory; the files too when it is there.
std::vector<FileStep> examine_place(const Place &place, const Deployment &deployment, Examination &seen) {
    const std::string shown = set_directory_path(deployment.dir);
    if (!place.dir) {
        seen.differences.push_back("'" + shown + "' is missing");
        return {deployment.cert_text ? FileStep::write : FileStep::none,
                deployment.ca_text ? FileStep::write : FileStep::none};
    }
    if (!directory_is_the_sets(place, deployment.uid, deployment.former_uid)) {
        seen.in_the_way = "'" + shown + "' is in the way: the set did not make it (it is " +
                          std::to_string(place.st.st_uid) + "'s)";
        return {};
    }
    if (place.st.st_uid != deployment.uid || place.st.st_gid != deployment.gid)
        seen.differences.push_back("'" + shown + "' is owned by " + accounts_text(place.st.st_uid, place.st.st_gid) +
                                   ", not " + accounts_text(deployment.uid, deployment.gid));
    mode_t mode = application_directory_mode();
    if ((place.st.st_mode & 07777) != mode)
        seen.differences.push_back("'" + shown + "' has mode " + mode_text(place.st.st_mode & 07777) + ", not " +
                                   mode_text(mode));
    return examine_files(place.dir.get(), deployment, seen);
}

// Makes the directory the set's: made or given to the set's accounts by the
// library, then its mode. Two closing "/" make the two levels above that the
// call also gives away the directory itself, so that the levels above keep
// their owner.
bool set_up_directory(const Deployment &deployment, Place &place, std::string &why) {
    const std::string shown = set_directory_path(deployment.dir);
    if (!place.dir || place.st.st_uid != deployment.uid || place.st.st_gid != deployment.gid) {
        forget_library_error();
        if (cert_util_add_target_dir((deployment.dir + "//").c_str(), deployment.uid, deployment.gid) != 0)
            return refuse(why, "cannot make '" + shown + "' the set's: " + take_library_error().message);
        place.dir.reset(
            ::openat(place.parent.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!place.dir || ::fstat(place.dir.get(), &place.st) != 0)
            return refuse(why, "cannot open '" + shown + "': " + g_strerror(errno));
        if (place.st.st_uid != deployment.uid || place.st.st_gid != deployment.gid)
            return refuse(why,
                          "'" + shown + "' did not become " + accounts_text(deployment.uid, deployment.gid) + "'s");
    }
    mode_t mode = application_directory_mode();
    if ((place.st.st_mode & 07777) != mode && ::fchmod(place.dir.get(), mode) != 0)
        return refuse(why, "cannot set the mode of '" + shown + "': " + g_strerror(errno));
    return true;
}

bool take_file_step(int dir, FileStep step, const char *name, const std::optional<std::string> &text,
                    const Deployment &deployment, std::string &why) {
    std::string shown = set_directory_path(deployment.dir) + "/" + name;
    if (step == FileStep::write)
        return replace_file_in(dir, name, *text, {deployment.uid, deployment.gid, kSetFileMode}, shown, why);
    if (step == FileStep::remove && ::unlinkat(dir, name, 0) != 0 && errno != ENOENT)
        return refuse(why, "cannot remove '" + shown + "': " + g_strerror(errno));
    return true;
}

}  // namespace

std::string set_directory_path(const std::string &dir) { return cert_util_get_cert_root_path() + dir; }

Examination examine_deployment(const Deployment &deployment) {
    Examination seen;
    Place place;
    if (!find_place(deployment.dir, false, place, seen.in_the_way)) return seen;
    examine_place(place, deployment, seen);
    return seen;
}

bool deploy(const Deployment &deployment, bool &changed, std::string &why) {
    changed = false;
    Examination seen;
    Place place;
    if (!find_place(deployment.dir, false, place, seen.in_the_way)) return refuse(why, seen.in_the_way);
    std::vector<FileStep> steps = examine_place(place, deployment, seen);
    if (!seen.in_the_way.empty()) return refuse(why, seen.in_the_way);
    if (seen.differences.empty()) return true;

    changed = true;
    if (!place.parent && !find_place(deployment.dir, true, place, why)) return false;
    if (!set_up_directory(deployment, place, why)) return false;
    int dir = place.dir.get();
    if (!take_file_step(dir, steps[0], kCertFileName, deployment.cert_text, deployment, why) ||
        !take_file_step(dir, steps[1], kCaFileName, deployment.ca_text, deployment, why))
        return false;
    sync_folder(dir);
    return true;
}

bool undeploy(const std::string &dir, uid_t uid, bool &changed, std::vector<std::string> &left, std::string &why) {
    changed = false;
    Place place;
    if (!find_place(dir, false, place, why)) return false;
    if (!place.dir) return true;
    const std::string shown = set_directory_path(dir);
    uid_t owner = place.st.st_uid;
    // An owner whose account is gone: the directory's, unless that is root.
    if (uid == static_cast<uid_t>(-1) && owner != 0) uid = owner;
    if (!directory_is_the_sets(place, uid, uid)) {
        left.push_back("'" + shown + "' is left: it is not the set's (it is " + std::to_string(owner) + "'s)");
        return true;
    }
    for (const char *name : {kCertFileName, kCaFileName}) {
        std::string file = shown + "/" + name;
        FileState state = look_at(place.dir.get(), name, file, uid, uid);
        if (!state.the_sets) continue;
        if (::unlinkat(place.dir.get(), name, 0) != 0)
            return refuse(why, "cannot remove '" + file + "': " + g_strerror(errno));
        changed = true;
    }
    sync_folder(place.dir.get());
    if (!names_in_folder(place.dir.get()).empty()) {
        left.push_back("'" + shown + "' is left: it holds files that the set did not make");
        return true;
    }
    place.dir.reset();
    forget_library_error();
    if (cert_util_rm_target_dir(dir.c_str()) != 0)
        return refuse(why, "cannot remove '" + shown + "': " + take_library_error().message);
    // A level above that could not go is the library's report alone.
    forget_library_error();
    changed = true;
    return true;
}

}  // namespace tool
