// Account lookups by name, and the cached ids of the store's fixed accounts.
// A cached id stays -1 until a lookup succeeds and is never reset after.

#include <grp.h>
#include <pwd.h>

#include "cert_util.h"
#include "errors/report.h"

namespace cert_util {
namespace {

// As an argument to chown, -1 means "leave unchanged", so an unresolved id passed on there changes
// nothing for that half of the ownership.
constexpr uid_t kUnresolvedUid = static_cast<uid_t>(-1);
constexpr gid_t kUnresolvedGid = static_cast<gid_t>(-1);

gid_t cached_cert_gid = kUnresolvedGid;
uid_t cached_wsd_uid = kUnresolvedUid;
uid_t cached_root_uid = kUnresolvedUid;

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

// Writes the result only on success, so a caller's preset value survives a failed lookup; the
// cached getters below depend on that. `gid` itself must not be NULL.
int cert_util_map_group_to_gid(const char *group, gid_t *gid) noexcept {
    if (!group) return 1;
    // The record lives in storage that the C library owns and may overwrite on the next lookup, so
    // the id is copied out and nothing is freed.
    const struct group *record = ::getgrnam(group);
    if (!record) return 1;
    *gid = record->gr_gid;
    return 0;
}

int cert_util_map_user_to_uid(const char *user, uid_t *uid) noexcept {
    if (!user) return 1;
    const struct passwd *record = ::getpwnam(user);
    if (!record) return 1;
    *uid = record->pw_uid;
    return 0;
}

gid_t cert_util_gid_cert(void) noexcept {
    if (cached_cert_gid != kUnresolvedGid) return cached_cert_gid;
    // The status can be ignored: a failure leaves the cache at -1, which the next line tests.
    cert_util_map_group_to_gid("cert", &cached_cert_gid);
    if (cached_cert_gid == kUnresolvedGid) log_only("%sGroup 'CERT_GROUP' not defined", kLogPrefix);
    return cached_cert_gid;
}

// A failure is not remembered: while the account is missing, each call looks it up and warns
// again, then returns -1 without recording an error.
uid_t cert_util_uid_wsd(void) noexcept {
    if (cached_wsd_uid != kUnresolvedUid) return cached_wsd_uid;
    cert_util_map_user_to_uid("wsd", &cached_wsd_uid);
    if (cached_wsd_uid == kUnresolvedUid) log_only("%sUser '%s' not defined", kLogPrefix, "wsd");
    return cached_wsd_uid;
}

uid_t cert_util_uid_root(void) noexcept {
    if (cached_root_uid != kUnresolvedUid) return cached_root_uid;
    cert_util_map_user_to_uid("root", &cached_root_uid);
    if (cached_root_uid == kUnresolvedUid) log_only("%sUser 'root' not defined", kLogPrefix);
    return cached_root_uid;
}

}  // extern "C"
