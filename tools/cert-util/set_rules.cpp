/*
 * Decides whether a set's name and directory may be used, and lists the ids that a set names. The
 * checks work on strings alone and never look at the file system; the first broken rule ends a
 * check with its reason in `why`. Directory rules and the overlap test share one comparison of
 * whole path components, which expects store-relative names without a trailing slash.
 */
#include "set_rules.h"

#include <algorithm>

#include <glib.h>

#include "cert_util.h"
#include "diagnostics.h"
#include "handles.h"
#include "trust_publishing.h"

namespace tool {
namespace {

constexpr std::size_t kLongestSetName = 64;
constexpr std::size_t kLongestDirectory = 255;
constexpr unsigned kDefaultDirectoryMode = 0750;

// The character after the prefix must be '/', so "app/web" lies below "app" but "apple" does not.
// The size test comes first and keeps that index in range.
bool below_or_same(const std::string &inner, const std::string &outer) {
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
}

// A path below the store root as a store-relative name; "" for one that is not below it.
std::string relative_to_root(const std::string &path) {
    std::string root = cert_util_get_cert_root_path();
    if (path.compare(0, root.size(), root) != 0) return "";
    std::string name = path.substr(root.size());
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

// The folders that no set may take, lie in or lie above: the store's own
// ("mgmt", the first component of its store names) and the published trust's.
std::vector<std::string> reserved_folders() {
    // With a store name of "mgmt/cert" this reserves "mgmt" and so everything below it. A name
    // without '/' is taken whole, since find() then gives npos.
    std::string store = cert_util_use_cert();
    std::vector<std::string> folders = {store.substr(0, store.find('/'))};
    TrustTargets trust = default_trust_targets();
    for (const std::string &published : {trust.bundle, trust.dir}) {
        Text folder(g_path_get_dirname(published.c_str()));
        // Published trust outside the store root, or directly in it, gives "" and reserves
        // nothing. Both paths may give the same folder; the repeat only costs a second comparison.
        if (std::string name = relative_to_root(folder.get()); !name.empty()) folders.push_back(name);
    }
    return folders;
}

}  // namespace

// Empty and repeated ids are dropped at their later places: cert "a", chain "b", "a" and ca "b",
// "c" give "a", "b", "c".
std::vector<std::string> CertificateSet::ids() const {
    std::vector<std::string> all;
    auto add = [&all](const std::string &id) {
        if (!id.empty() && std::find(all.begin(), all.end(), id) == all.end()) all.push_back(id);
    };
    add(cert);
    std::for_each(chain.begin(), chain.end(), add);
    std::for_each(ca.begin(), ca.end(), add);
    return all;
}

// False for an empty id, even in a set without a certificate, because ids() leaves empty ones out.
bool CertificateSet::uses(const std::string &id) const {
    std::vector<std::string> all = ids();
    return std::find(all.begin(), all.end(), id) != all.end();
}

bool set_name_acceptable(const std::string &name, std::string &why) {
    if (name.empty() || name.size() > kLongestSetName)
        return refuse(why, "a set's name has 1 to " + std::to_string(kLongestSetName) + " characters");
    // Also keeps out ".", ".." and names that start with '-', which the character test below would
    // let through.
    if (!g_ascii_isalnum(name[0])) return refuse(why, "a set's name starts with a letter or a digit");
    for (char c : name)
        if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '-')
            return refuse(why, "a set's name holds only letters, digits, '.', '_' and '-'");
    return true;
}

bool set_directory_acceptable(const std::string &dir, std::string &why) {
    // Needed before the split: g_strsplit() gives no parts for an empty string, so the loop would
    // find nothing to refuse.
    if (dir.empty()) return refuse(why, "the store root itself is no set's directory");
    if (dir.size() > kLongestDirectory)
        return refuse(why, "a directory name has at most " + std::to_string(kLongestDirectory) + " characters");
    // Empty parts are kept by the split, so "/app", "app/" and "app//web" each yield one and are
    // refused in the loop.
    Strv components(g_strsplit(dir.c_str(), "/", -1));
    for (gchar **component = components.get(); *component; ++component) {
        std::string part = *component;
        if (part.empty())
            return refuse(why, "a directory name is relative to the store root, its parts separated by single '/'");
        if (part == "." || part == "..")
            return refuse(why, "a directory name has no '.' or '..' part: it stays below the store root");
        if (cert_util_is_posix_portable_filename(part.c_str()) != 1)
            return refuse(why, "'" + part + "' is not a portable file name (letters, digits, '.', '_', '-')");
    }
    // Tested in both directions: with "mgmt" reserved, "mgmt/conf" fails as lying in it, and with
    // "pub/trust" reserved, "pub" fails as holding it.
    for (const std::string &reserved : reserved_folders())
        if (below_or_same(dir, reserved) || below_or_same(reserved, dir))
            return refuse(why, "'" + dir + "' is, holds or lies in '" + reserved + "', a folder of the store's own");
    return true;
}

bool directories_overlap(const std::string &a, const std::string &b) {
    return below_or_same(a, b) || below_or_same(b, a);
}

unsigned application_directory_mode() {
    // The library hands out 750, the digits of the mode, not the mode itself.
    std::string digits = std::to_string(cert_util_get_app_perm());
    gchar *end = nullptr;
    // Read in base 8, the digits "750" become 7*64 + 5*8 = 488, which is 0750. Digits such as
    // "980" stop the reading at the 9, and a negative number wraps to a huge value; both fall back
    // to the default below.
    guint64 mode = g_ascii_strtoull(digits.c_str(), &end, 8);
    if (digits.empty() || *end != '\0' || mode > 07777) return kDefaultDirectoryMode;
    return static_cast<unsigned>(mode);
}

}  // namespace tool
