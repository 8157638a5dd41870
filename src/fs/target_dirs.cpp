// Application target directories, named by their path below the store root.
// Levels above a target are found by cutting the path's text, so a name is
// kept from climbing out of the store by refusing ".." components, and from
// being led out of it by refusing symbolic links below the store root.

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "cert_util.h"
#include "errors/report.h"
#include "errors/system_error.h"
#include "handles/glib_ptr.h"

namespace cert_util {
namespace {

constexpr mode_t kTargetDirMode = 0755;

// Calls f on every component of a store-relative name; NULL has none.
// Stops and gives true as soon as f does.
template <class F>
bool any_component(const char *name, F f) {
    if (!name) return false;
    std::string_view rest(name);
    for (;;) {
        std::size_t slash = rest.find('/');
        if (f(rest.substr(0, slash))) return true;
        if (slash == std::string_view::npos) return false;
        rest.remove_prefix(slash + 1);
    }
}

bool has_parent_component(const char *name) {
    return any_component(name, [](std::string_view c) { return c == ".."; });
}

// A name of only empty and "." components is the store root itself.
bool names_store_root(const char *name) {
    return !any_component(name, [](std::string_view c) { return !c.empty() && c != "."; });
}

Text full_path(const char *name) { return Text(g_strconcat(cert_util_get_cert_root_path(), name, nullptr)); }

// Length of the store root without its closing "/": a cut shorter than this
// lies above the store root.
std::size_t store_root_length() { return std::strlen(cert_util_get_cert_root_path()) - 1; }

// True for the store root itself, however the path spells it ("/etc/certs",
// "/etc/certs/", "/etc/certs/./").
bool is_store_root(const gchar *path) {
    const std::size_t root_length = store_root_length() + 1;
    return std::strlen(path) <= root_length || names_store_root(path + root_length);
}

// True when a level of the full path below the store root is a symbolic link.
// Each level is looked at itself, without a trailing "/" that would follow it.
bool has_link_below_root(const gchar *path) {
    const std::string_view full(path);
    for (std::size_t end = store_root_length() + 1; end <= full.size(); ++end) {
        if ((end < full.size() && full[end] != '/') || full[end - 1] == '/') continue;
        const std::string level(full.substr(0, end));
        struct stat st {};
        if (::lstat(level.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

// Below the store root a level is changed itself: a link swapped in since
// the check is changed, never what it points to (a trailing "/" or "/."
// would follow it). The root may be a link to where the store really is.
int change_owner(const gchar *level, uid_t uid, gid_t gid) {
    if (is_store_root(level)) return ::chown(level, uid, gid);
    std::string itself(level);
    while (itself.ends_with('/') || itself.ends_with("/.")) itself.pop_back();
    return ::lchown(itself.c_str(), uid, gid);
}

// Cuts the path at its last "/"; false when there is none left.
bool cut_last_level(gchar *path) {
    gchar *slash = std::strrchr(path, '/');
    if (!slash) return false;
    *slash = '\0';
    return true;
}

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_target_dir_exists(const char *name) noexcept {
    if (has_parent_component(name)) return 0;
    Text path = full_path(name);
    return g_file_test(path.get(), G_FILE_TEST_EXISTS) && g_file_test(path.get(), G_FILE_TEST_IS_DIR) ? 1 : 0;
}

int cert_util_target_dir_get_owner(const char *name, uid_t *uid, gid_t *gid) noexcept {
    if (!uid || !gid || has_parent_component(name)) return refuse_parameter(__func__);
    if (!cert_util_target_dir_exists(name)) {
        log_only("%sAsking for ownership on non-existing path %s\n", kLogPrefix, name ? name : "");
        return 1;
    }
    Text path = full_path(name);
    struct stat st {};
    if (::stat(path.get(), &st) != 0)
        return report_failure(CERT_UTIL_ERR_GENERAL, "Failed to get file stats on %s (error %d)\n", path.get(),
                              SystemError(errno).number());
    *uid = st.st_uid;
    *gid = st.st_gid;
    return 0;
}

int cert_util_add_target_dir(const char *name, uid_t uid, gid_t gid) noexcept {
    if (has_parent_component(name)) return refuse_parameter(__func__);
    Text path = full_path(name);
    if (has_link_below_root(path.get())) return refuse_parameter(__func__);
    if (g_mkdir_with_parents(path.get(), kTargetDirMode) != 0) {
        report_failure(CERT_UTIL_ERR_GENERAL, "%s when mkdir '%s'", SystemError(errno).text(), path.get());
        return -1;
    }

    // The target, then at most two levels above it, never one above the
    // store root; the first failed change ends the walk.
    for (int level = 0; level < 3; ++level) {
        if (level > 0 && (!cut_last_level(path.get()) || std::strlen(path.get()) < store_root_length())) break;
        if (change_owner(path.get(), uid, gid) != 0)
            return report_failure(CERT_UTIL_ERR_GENERAL, "%s when chown %d.%d %s", SystemError(errno).text(),
                                  static_cast<int>(uid), static_cast<int>(gid), path.get());
    }
    return 0;
}

int cert_util_rm_target_dir(const char *name) noexcept {
    // The store root is the library's to keep: a name that designates it is
    // refused like one that climbs out of it.
    if (has_parent_component(name) || names_store_root(name)) return refuse_parameter(__func__);
    Text path = full_path(name);
    if (has_link_below_root(path.get())) return refuse_parameter(__func__);
    if (::rmdir(path.get()) != 0 && errno != ENOENT)
        return report_failure(CERT_UTIL_ERR_GENERAL, "%s when rmdir '%s'", SystemError(errno).text(), path.get());

    // Up to three emptied levels above go too, but the walk ends below the
    // store root: it never removes the root or anything that holds it.
    for (int level = 0; level < 3; ++level) {
        if (!cut_last_level(path.get()) || is_store_root(path.get())) break;
        if (::rmdir(path.get()) == 0) continue;
        if (errno != ENOTEMPTY)
            report_failure(CERT_UTIL_ERR_GENERAL, "'%s' when rmdir '%s'", SystemError(errno).text(), path.get());
        break;
    }
    return 0;
}

}  // extern "C"
