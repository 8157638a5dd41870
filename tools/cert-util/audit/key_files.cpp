// The key files themselves: the index and the properties store, and what
// their writes leave behind when they are cut short.

#include <cerrno>
#include <sys/stat.h>

#include "audit/parts.h"
#include "cert_util.h"
#include "certificate_files.h"
#include "diagnostics.h"
#include "file_stamp.h"
#include "handles.h"
#include "input.h"
#include "key_file_owners.h"

namespace tool {
namespace {

constexpr uid_t kNoUser = static_cast<uid_t>(-1);
constexpr gid_t kNoGroup = static_cast<gid_t>(-1);

std::string base_name(const char *path) {
    Text base(g_path_get_basename(path));
    return base.get();
}

// The accounts that the store's files belong to, or why one is missing.
std::string missing_accounts() {
    std::string missing;
    if (cert_util_uid_wsd() == kNoUser) missing = "the user 'wsd'";
    if (cert_util_gid_cert() == kNoGroup)
        missing += std::string(missing.empty() ? "" : " and ") + "the group 'cert'";
    return missing;
}

void audit_owner_and_mode(Audit &audit, const char *path, const struct stat &st) {
    auto mode = static_cast<mode_t>(cert_util_certificates_conf_perm());
    FileStamp stamp = FileStamp::of(st);
    auto mend = [path, mode, stamp] {
        std::string why;
        if (set_key_file_owner_and_mode(path, cert_util_uid_wsd(), cert_util_gid_cert(), mode, &stamp, why))
            return true;
        report("cannot give '%s' to wsd:cert, mode %04o: %s", path, mode, why.c_str());
        return false;
    };
    // Without the accounts an owner can be neither judged nor set.
    std::string missing = missing_accounts();
    if (!missing.empty()) {
        audit.add("key-file", path, "its owner cannot be wsd:cert: " + missing + " does not exist").aspect = "owner";
    } else if (st.st_uid != cert_util_uid_wsd() || st.st_gid != cert_util_gid_cert()) {
        Finding &owner = audit.add("key-file", path, "not owned by wsd:cert");
        owner.aspect = "owner";
        owner.evidence = stamp.text();
        owner.repair = mend;
    }
    if ((st.st_mode & 07777) != mode) {
        Finding &wrong = audit.add("key-file", path,
                                   Text(g_strdup_printf("mode %04o, not %04o", st.st_mode & 07777, mode)).get());
        wrong.aspect = "mode";
        wrong.evidence = stamp.text();
        wrong.repair = mend;
    }
}

}  // namespace

bool audit_key_file(Audit &audit, const StoreFolders &folders, const char *path) {
    struct stat st {};
    const StoreFolder *folder = folders.at(directory_of(path));
    if (!folder || !folder->look(base_name(path), st)) {
        audit.add("key-file", path, g_strerror(folder ? errno : ENOENT)).aspect = "load";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        audit.add("not-a-regular-file", path,
                  std::string("it is ") + file_type_name(st.st_mode) + "; it is neither read nor changed");
        return false;
    }
    // Its other name may be a file of root's anywhere on the file system.
    if (st.st_nlink > 1) {
        audit.add("hard-link", path, key_file_refusal(st) + "; it is neither read nor changed");
        return false;
    }
    audit_owner_and_mode(audit, path, st);
    return true;
}

void audit_key_file_leftovers(Audit &audit, const StoreFolders &folders, const NamedFiles &named) {
    for (const char *key_file : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
        std::string dir = directory_of(key_file), file = base_name(key_file);
        const StoreFolder *folder = folders.at(dir);
        if (!folder) continue;
        for (const std::string &name : folder->names()) {
            // A file that an entry names is never a leftover, whatever its name.
            struct stat st {};
            if (!is_temporary_name(name, file) || named.names.count(name) || !folder->look(name, st) ||
                !S_ISREG(st.st_mode))
                continue;
            audit_leftover(audit, *folder, name, st, named, "left by a write that was cut short");
        }
    }
}

}  // namespace tool
