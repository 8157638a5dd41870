/**
 * @file cert_util.h
 * @brief cert_util: the certificate store of the device, below "/etc/certs/".
 *
 * The whole public interface of libcert_util, usable from C11 and C++. Link
 * with `pkg-config --cflags --libs cert_util` or, in CMake,
 * `find_package(cert_util)` and the target `cert_util::cert_util`.
 *
 * @section results Results and failures
 * Status results are 0 for success and 1 for failure unless a function says
 * otherwise. A failure logs a warning (GLib, no log domain) and, when no error
 * is pending, records a code and a message that cert_util_error_code() and
 * cert_util_error_msg() read back: the first failure since the last
 * cert_util_clear_error() stays recorded, and a successful call changes
 * nothing. Some failures are only logged, never recorded; their functions say
 * so. Quoted messages below are the recorded or logged texts, with printf()
 * conversions for the parts that vary. No function aborts the process or
 * throws.
 *
 * @section ownership Ownership
 * Strings and arrays that a function returns belong to the caller: strings are
 * freed with g_free(), string arrays with cert_util_ptr_array_destroy().
 * Constant strings and the error message belong to the library.
 *
 * @section store The store
 * The index "/etc/certs/mgmt/store/certificates.conf" maps ids to certificate
 * file names; the properties store "/etc/certs/mgmt/conf/properties.conf"
 * holds one record of 25 strings per certificate and is also the lock file of
 * the certificate service lock. Both are GLib key files that must exist
 * before the first call (the library never creates them); both are owned by
 * user "wsd" and group "cert", mode 0660, and every change replaces a file
 * whole, so a reader sees the old file or the new one, never a half-written
 * one.
 *
 * Group "cert" may change the store's folders, so after a write the library
 * sets a key file's owner and mode through a descriptor of the file at the
 * path, opened without following a link (fchown(), fchmod()). A symbolic link,
 * anything but a regular file, or a file with a second name (a hard link,
 * whose other name may be a file of root's elsewhere) found there is left as
 * it is, and the call reports "Left owner and mode of '%s' alone: it is a
 * link or not a regular file" (code 1) and returns 1; a failed open reports
 * "Failed to set file access mode: %s" (code 1) and returns 1, as a failed
 * mode change does.
 *
 * @section ids Certificate ids
 * An id is any string the caller chooses; only cert_util_validate_id() limits
 * its length. Both key files hold it in an encoded form, so that any id is a
 * valid key and group name: ASCII letters, digits, "-", "_" and "." stay as
 * they are, every other byte becomes "%" and two upper-case hex digits (a
 * space is "%20"), the empty id is "%", and "Encoding" is "%45ncoding".
 * Reading decodes the names again; ids are compared byte for byte, so letter
 * case counts. A device may build the library with a codec of its own.
 *
 * @section threads Threads
 * The library starts no threads and takes no in-process locks. The error state
 * and the cached account ids are shared by the whole process: a program that
 * calls the library from several threads serialises the calls itself. Between
 * processes, the certificate service lock (cert_util_lock()) serialises the
 * changes of the store.
 */
/**
 * @mainpage cert_util
 * The certificate store of an embedded Linux device, below "/etc/certs/".
 * @ref cert_util.h gives the rules that every function keeps (results and
 * failures, ownership, the store, certificate ids, threads); the functions
 * come by family: @ref version, @ref errors, @ref layout, @ref lock,
 * @ref accounts, @ref modes, @ref target_dirs, @ref cert_index, @ref properties,
 * @ref validation and @ref pem.
 */
#ifndef CERT_UTIL_H
#define CERT_UTIL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <glib.h>

#if defined(__GNUC__)
#define CERT_UTIL_API __attribute__((visibility("default")))
#else
#define CERT_UTIL_API
#endif

#ifdef __cplusplus
#define CERT_UTIL_NOEXCEPT noexcept
extern "C" {
#else
#define CERT_UTIL_NOEXCEPT
#endif

/** @defgroup version Version
 * The version of the header and of the library.
 * @{ */

/** Major version: the soname is libcert_util.so.MAJOR; it changes when the ABI breaks.
 * The build takes its project version from these three macros. */
#define CERT_UTIL_VERSION_MAJOR 1
/** Minor version: grows when functions are added. */
#define CERT_UTIL_VERSION_MINOR 1
/** Micro version: grows with fixes that leave the interface as it is. */
#define CERT_UTIL_VERSION_MICRO 0

/** @} */

/** @defgroup errors Error state
 * The process-wide error code and message, and the codes that callers compare
 * cert_util_error_code() against.
 * @{ */

/** General failure: every recorded failure that has no code of its own. */
#define CERT_UTIL_ERR_GENERAL 1u
/** Unknown certificate reference: cert_util_get_file_from_id() for an id without an entry. */
#define CERT_UTIL_ERR_UNKNOWN_CERT 3u
/** Certificate already installed: cert_util_set_properties() for a duplicate. */
#define CERT_UTIL_ERR_ALREADY_INSTALLED 8u
/** Invalid parameter: an argument that a function refuses, reported as "Parameter to '%s'"
 * with the refusing function's name. */
#define CERT_UTIL_ERR_INVALID_PARAM 400u

/** @} */

/** @addtogroup version
 * @{ */

/** The library's version as it was built, "MAJOR.MINOR.MICRO".
 *
 * Compare it with the CERT_UTIL_VERSION_* macros of the header that a program
 * was compiled against to see which copy of the library it runs with.
 * @return a constant string that belongs to the library. */
CERT_UTIL_API const char *cert_util_version(void) CERT_UTIL_NOEXCEPT;

/** @} */

/** @addtogroup errors
 * @{ */

/** Forgets the pending error: the code becomes 0 and the message the empty string.
 *
 * The library never calls it: clear the error before a call whose reason for
 * failing you want to read, since a failure records only when no error is pending. */
CERT_UTIL_API void cert_util_clear_error(void) CERT_UTIL_NOEXCEPT;
/** Records an error of the caller's own, replacing whatever is pending.
 * @param code the code to record; 0 stores the message but leaves no error pending.
 * @param msg the message, never NULL; its first 255 bytes are kept (cut by bytes). It
 *        may be cert_util_error_msg() itself, whose text is then kept. */
CERT_UTIL_API void cert_util_error_code_msg(uint32_t code, const char *msg) CERT_UTIL_NOEXCEPT;
/** @return the code of the pending error (#CERT_UTIL_ERR_GENERAL, ...), or 0 when none is pending. */
CERT_UTIL_API uint32_t cert_util_error_code(void) CERT_UTIL_NOEXCEPT;
/** @return the message of the recorded error, or "" when none is recorded: the
 * library's own buffer, never freed by the caller, overwritten by the next
 * record or clear. */
CERT_UTIL_API const char *cert_util_error_msg(void) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup layout Store layout and constants
 * The store's built-in paths, names and limits. Every string is a constant that
 * belongs to the library: the same pointer on every call. Names ending in "_path"
 * are directories with a closing "/" (except the revocation list file); names
 * ending in "_full" are full paths without one.
 * @{ */

/** @return "Certificates", the one group of the certificate index. */
CERT_UTIL_API const char *cert_util_get_cert_grp(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/mgmt/store/", the certificate directory of type "cert"; it also holds the index. */
CERT_UTIL_API const char *cert_util_get_cert_conf_path(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/mgmt/ca/", the certificate directory of type "ca". */
CERT_UTIL_API const char *cert_util_get_ca_path(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/mgmt/trusted/", the certificate directory of type "trusted". */
CERT_UTIL_API const char *cert_util_get_trusted_path(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/mgmt/crl/crl.pem", the global revocation list file (a file, without a closing "/"). */
CERT_UTIL_API const char *cert_util_get_global_crl_path(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/mgmt/store/certificates.conf", the certificate index file. */
CERT_UTIL_API const char *cert_util_get_cert_conf_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/", the store root; target directories are named relative to it. */
CERT_UTIL_API const char *cert_util_get_cert_root_path(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/mgmt/conf/certificate_set.conf", the certificate-set file. */
CERT_UTIL_API const char *cert_util_get_cert_set_conf_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/mgmt/conf/properties.conf", the properties store file, also the lock file of the
 * certificate service lock. */
CERT_UTIL_API const char *cert_util_get_properties_conf_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/etc/certs/mgmt/store/install_ca_certificates", the install path for CA certificates. */
CERT_UTIL_API const char *cert_util_get_install_ca_certificates_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/usr/share/ca-certificates/aol", a CA bundle path. */
CERT_UTIL_API const char *cert_util_get_aol_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/usr/share/ca-certificates/cybertrust", a CA bundle path. */
CERT_UTIL_API const char *cert_util_get_cybertrust_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/usr/share/ca-certificates/digicert", a CA bundle path. */
CERT_UTIL_API const char *cert_util_get_digicert_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/usr/share/ca-certificates/verisign", a CA bundle path. */
CERT_UTIL_API const char *cert_util_get_verisign_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/usr/share/ca-certificates/globalsign", a CA bundle path. */
CERT_UTIL_API const char *cert_util_get_globalsign_full(void) CERT_UTIL_NOEXCEPT;
/** @return "/usr/share/ca-certificates/entrust", a CA bundle path. */
CERT_UTIL_API const char *cert_util_get_entrust_full(void) CERT_UTIL_NOEXCEPT;
/** @return 32, the largest length of a certificate id in UTF-8 characters, as cert_util_validate_id()
 * applies it. */
CERT_UTIL_API int cert_util_max_id_len(void) CERT_UTIL_NOEXCEPT;
/** @return 10240, the upload size limit in bytes for callers (the library itself does not apply it). */
CERT_UTIL_API int cert_util_max_upload_sz(void) CERT_UTIL_NOEXCEPT;
/** @return 750, a permission value for callers: the decimal number 750, not octal 0750. */
CERT_UTIL_API int cert_util_get_app_perm(void) CERT_UTIL_NOEXCEPT;
/** @return "cert", the certificate type name of cert_util_get_cert_conf_path(). */
CERT_UTIL_API const char *cert_util_type_cert(void) CERT_UTIL_NOEXCEPT;
/** @return "ca", the certificate type name of cert_util_get_ca_path(). */
CERT_UTIL_API const char *cert_util_type_ca(void) CERT_UTIL_NOEXCEPT;
/** @return "trusted", the certificate type name of cert_util_get_trusted_path(). */
CERT_UTIL_API const char *cert_util_type_trusted(void) CERT_UTIL_NOEXCEPT;
/** @return "root", an owner name for callers; the library gives its own key files to "wsd" and "cert". */
CERT_UTIL_API const char *cert_util_certificates_conf_owner(void) CERT_UTIL_NOEXCEPT;
/** @return 432, that is octal 0660: the mode of the store's key files. */
CERT_UTIL_API int cert_util_certificates_conf_perm(void) CERT_UTIL_NOEXCEPT;
/** @return "mgmt/store", the store-relative name of the "cert" directory. */
CERT_UTIL_API const char *cert_util_use_cert(void) CERT_UTIL_NOEXCEPT;
/** @return "mgmt/ca", the store-relative name of the "ca" directory. */
CERT_UTIL_API const char *cert_util_use_ca(void) CERT_UTIL_NOEXCEPT;
/** @return "mgmt/trusted", the store-relative name of the "trusted" directory. */
CERT_UTIL_API const char *cert_util_use_trusted(void) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup lock Certificate service lock
 * The advisory lock that serialises the store's writers and readers across
 * processes. Other programs on the device may take it around their own access.
 * @{ */

/** Takes the certificate service lock: an exclusive flock() on an existing file.
 *
 * The file is opened read-write and never created; on a read-only file system,
 * where that open fails with EROFS, it is opened read-only instead, so that
 * readers of a read-only store still take the lock (a change then fails at its
 * write). The lock is tried without
 * blocking up to 32 times; after every attempt that finds it busy the call
 * waits a full second (a signal does not cut the wait short), so a lock that
 * stays taken fails after about 32 seconds. The lock is between open files, not
 * processes: every call opens the file anew, so a second call in the same
 * process waits for the first like any other. A writer that replaced the file
 * while the call waited does not fool it: the lock is only held on the file
 * that is at the path. The descriptor is close-on-exec: a program that the
 * caller executes does not inherit it, and so cannot keep the lock.
 *
 * Failures are only logged, each message ending in a line feed
 * ("Failed to open certificate service lock file '%s': %s\n",
 * "Failed to acquire certificate service lock: %s\n" or "...: time out\n"); the
 * error state is not touched.
 * @param fd receives the lock descriptor on success; left untouched on failure.
 * @param path the lock file; the library's own calls lock
 *        cert_util_get_properties_conf_full() (and the index file for its changes).
 * @return 0 when the lock is held (release it with cert_util_unlock()), 1 when
 *         not, with no descriptor left open. */
CERT_UTIL_API int cert_util_lock(int *fd, const char *path) CERT_UTIL_NOEXCEPT;
/** Releases a lock taken by cert_util_lock() and closes its descriptor, also when
 * unlocking fails. Failures are only logged, never recorded
 * ("Failed to unlock certificate service lock: %s\n", "Failed to close
 * certificate service lock file: %s\n").
 * @param fd a descriptor that cert_util_lock() gave; call this once for each. */
CERT_UTIL_API void cert_util_unlock(int fd) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup accounts Account lookups
 * Account ids by name, and the cached ids of the store's fixed accounts.
 * @{ */

/** Looks a group up by name (getgrnam(), not reentrant); logs and records nothing.
 * @param group the group name, may be NULL.
 * @param gid receives the group id; left as it was on failure.
 * @return 0 when the group exists, 1 when the name is NULL or unknown. */
CERT_UTIL_API int cert_util_map_group_to_gid(const char *group, gid_t *gid) CERT_UTIL_NOEXCEPT;
/** Looks a user up by name (getpwnam(), not reentrant); logs and records nothing.
 * @param user the user name, may be NULL.
 * @param uid receives the user id; left as it was on failure.
 * @return 0 when the user exists, 1 when the name is NULL or unknown. */
CERT_UTIL_API int cert_util_map_user_to_uid(const char *user, uid_t *uid) CERT_UTIL_NOEXCEPT;
/** @return the group id of "cert", looked up once and then kept for the life of
 * the process; (gid_t)-1 while the group is unknown, with the warning
 * "Group 'CERT_GROUP' not defined" logged on every such call (nothing recorded).
 * Passed to chown(), -1 keeps the file's group. */
CERT_UTIL_API gid_t cert_util_gid_cert(void) CERT_UTIL_NOEXCEPT;
/** @return the user id of "wsd", looked up once and then kept for the life of
 * the process; (uid_t)-1 while the user is unknown, with the warning
 * "User 'wsd' not defined" logged on every such call (nothing recorded). */
CERT_UTIL_API uid_t cert_util_uid_wsd(void) CERT_UTIL_NOEXCEPT;
/** @return the user id of "root", looked up once and then kept for the life of
 * the process; (uid_t)-1 while the user is unknown, with the warning
 * "User 'root' not defined" logged on every such call (nothing recorded). */
CERT_UTIL_API uid_t cert_util_uid_root(void) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup modes Ownership and access modes
 * Owner, group and mode of single files. Every failure reports with code 1, and no
 * step undoes an earlier one. None of these takes the service lock.
 * @{ */

/** Sets owner and group, then the mode, of the file at a path.
 *
 * A failed ownership change reports "Failed to set file ownership: %s" and leaves
 * the mode alone; a failed mode change reports "Failed to set file access mode: %s"
 * and keeps the new owner (both code 1, with the system's error text).
 * @param path the file; NULL fails like an invalid argument.
 * @param uid the new owner, or (uid_t)-1 to keep it.
 * @param gid the new group, or (gid_t)-1 to keep it.
 * @param mode the new permission bits. */
CERT_UTIL_API int cert_util_set_own_mode_by_name(const char *path, uid_t uid, gid_t gid,
                                                 mode_t mode) CERT_UTIL_NOEXCEPT;
/** Sets the mode of the stream's file (fchmod()); the stream is neither flushed nor closed.
 * Reports "Failed to set file access mode: %s" with code 1 on failure, also for a NULL stream. */
CERT_UTIL_API int cert_util_set_mode(FILE *stream, mode_t mode) CERT_UTIL_NOEXCEPT;
/** Sets the mode of the file at a path (chmod(), which follows a symbolic link).
 * Reports "Failed to set file access mode: %s" with code 1 on failure, also for a
 * NULL path. */
CERT_UTIL_API int cert_util_set_mode_by_name(const char *path, mode_t mode) CERT_UTIL_NOEXCEPT;
/** Gives the stream's file to the named user and group (fchown()).
 *
 * Both names are looked up with the reentrant getpwnam_r()/getgrnam_r() in a
 * buffer of 1024 bytes each, so an account record that needs more is refused.
 * An unknown or NULL name, a failed lookup and a failed change all report
 * "Failed to set file ownership: %s" with code 1. */
CERT_UTIL_API int cert_util_set_own(FILE *stream, const char *user, const char *group) CERT_UTIL_NOEXCEPT;
/** cert_util_set_own(), then, if that worked, cert_util_set_mode(), with their reports. */
CERT_UTIL_API int cert_util_set_own_mode(FILE *stream, const char *user, const char *group,
                                         mode_t mode) CERT_UTIL_NOEXCEPT;
/** Gives a file the owner and group of a directory and a mode, then syncs both to disc.
 *
 * The file must exist; it is opened "r+", never created, truncated or written.
 * Reports, each with code 1: "Could not stat parent dir '%s': %s",
 * "Could not open dst file '%s': %s", "Could not chown of %s to %d:%d: %s", the
 * mode report of cert_util_set_mode(), and "Could not sync changes to disc!" when
 * the file or the directory cannot be synced (owner and mode are set by then).
 * Nothing undoes an earlier step.
 * @return 0 on success; 1 on failure, and without any report when a path is NULL. */
CERT_UTIL_API int cert_util_set_mode_own_by_parent_dir(const char *dir, const char *file,
                                                       mode_t mode) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup target_dirs Target directories below the store root
 * Application directories, named by their path relative to the store root
 * ("mgmt/store"). Levels above a target are found by cutting the path's text at
 * its last "/". No lock is taken; failures report with the codes given.
 * @{ */

/** @param name the store-relative name; NULL and "" mean the store root itself.
 * @return 1 when the name is an existing directory (symbolic links followed),
 *         else 0, also for a name with a ".." component. Logs and records nothing. */
CERT_UTIL_API int cert_util_target_dir_exists(const char *name) CERT_UTIL_NOEXCEPT;
/** Reads the owner and group of an existing target directory.
 *
 * Refuses NULL out-parameters and a name with a ".." component: "Parameter to '%s'"
 * (this function's name) with code 400. A name that is not an existing directory
 * is only logged ("Asking for ownership on non-existing path %s\n"); a failed
 * stat() reports "Failed to get file stats on %s (error %d)\n" with code 1 (both
 * messages end in a line feed, and the report records it with the rest).
 * @return 0 with both out-parameters written, 1 with both left as they were. */
CERT_UTIL_API int cert_util_target_dir_get_owner(const char *name, uid_t *uid, gid_t *gid) CERT_UTIL_NOEXCEPT;
/** Creates a target directory with its missing levels (mode 0755 as the umask
 * allows) and gives it, and up to two levels above it, to uid:gid; a level above
 * the store root is never changed.
 *
 * A name with a ".." component, or one whose path below the store root runs
 * through a symbolic link, is refused with "Parameter to '%s'" and code 400. A
 * directory that exists already is no failure. The first failed ownership change
 * ends the walk ("%s when chown %d.%d %s", code 1); what was created or changed
 * before it stays.
 * @param name the store-relative name of the target directory.
 * @param uid the owner, or (uid_t)-1 to keep it.
 * @param gid the group, or (gid_t)-1 to keep it.
 * @return 0 on success; -1 (not 1) when the directory cannot be created
 *         ("%s when mkdir '%s'", code 1); 1 when the name is refused or an
 *         ownership change fails. */
CERT_UTIL_API int cert_util_add_target_dir(const char *name, uid_t uid, gid_t gid) CERT_UTIL_NOEXCEPT;
/** Removes a target directory, then up to three levels above it that it left
 * empty, stopping silently at the first that is not empty; the store root and
 * what holds it are never removed.
 *
 * A name that means the store root itself (NULL, "", ".") is refused like one
 * with a ".." component, and so is one whose path below the store root runs
 * through a symbolic link: "Parameter to '%s'" with code 400. A target that does
 * not exist counts as removed. A level above that cannot be removed for another
 * reason is reported ("'%s' when rmdir '%s'", code 1) without changing the result.
 * @return 0 once the target itself is gone; 1 when the name is refused or the
 *         target cannot be removed ("%s when rmdir '%s'", code 1). */
CERT_UTIL_API int cert_util_rm_target_dir(const char *name) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup cert_index Certificate index
 * Certificate ids and their certificate file names, in
 * "/etc/certs/mgmt/store/certificates.conf" (group "Certificates").
 * @{ */

/** Maps a certificate id to its certificate file name in the index; an id that is
 * there already gets the new file name in its place, a new one goes to the end.
 *
 * Holds the certificate service lock on the index file from before it loads the
 * index until it is written; when the lock is not taken it reports
 * "Failed to lock file '%s'" (the index path) with code 1. A file name that is not
 * valid UTF-8, or that starts with a form feed or a vertical tab (the key-file
 * format would not give it back whole), is refused before the lock is taken
 * ("Parameter to '%s'", code 400, both files unchanged). The
 * index must exist and not be empty: else, as for any failed load,
 * "Failed to open file '%s', %d %s" (code 1). The group "Certificates" is made
 * when missing; comment lines of the index do not survive the change.
 *
 * The index is replaced in one step (on failure "Failed to add update '%s': %d %s",
 * code 1, and the old index stays), created with mode 0660 so that it is never
 * readable by others, then synced, set to mode 0660 (a failure gives 1) and given
 * to "wsd"/"cert" (a failure reports "Failed to chown file '%s'" with code 1 but
 * still gives 0), both on the file itself (see @ref store). The properties store
 * is not touched.
 * @param id the certificate id, stored in its encoded form (see @ref ids).
 * @param file_name the certificate file name, stored as given; beyond the refusal above it is not examined.
 * @return 0 on success, 1 on failure. */
CERT_UTIL_API int cert_util_add_cert_to_cnf(const char *id, const char *file_name) CERT_UTIL_NOEXCEPT;
/** Adds many entries to the index in one change, as cert_util_add_cert_to_cnf()
 * would one after the other, but with one load, one write and one sync (since 1.1).
 *
 * Item i is ids[i] with file_names[i]. An item whose id or file name is NULL, or
 * whose file name cert_util_add_cert_to_cnf() refuses, is refused before the lock:
 * its result is #CERT_UTIL_ERR_INVALID_PARAM and "Parameter to '%s'" (code 400) is
 * reported for each. The other items are set in their order, so that an id given
 * twice keeps the later file name, in the place of the first.
 *
 * The lock, the load and the replacement are those of cert_util_add_cert_to_cnf(),
 * with its reports; each of their failures fails the whole batch and leaves the
 * index byte for byte as it was. After the replacement come one flush and
 * sync(), the mode and the owner, as in cert_util_add_cert_to_cnf(); a failed mode
 * change gives 1 with the entries written. When every item is refused, or count
 * is 0, the index is neither locked nor touched and the call gives 0.
 * @param count the number of items.
 * @param ids the ids, stored in their encoded form (see @ref ids); NULL only when count is 0.
 * @param file_names the file names, stored as given; NULL only when count is 0.
 * @param results receives one result per item in every case: 0 when the entry is
 *        in the index, #CERT_UTIL_ERR_INVALID_PARAM when refused,
 *        #CERT_UTIL_ERR_GENERAL when the batch failed before its write; NULL only when
 *        count is 0.
 * @return 0 when the batch ran to its end, each item's result telling what became of
 *         it; 1 when it failed as a whole. */
CERT_UTIL_API int cert_util_add_certs_to_cnf(size_t count, const char *const *ids, const char *const *file_names,
                                             uint32_t *results) CERT_UTIL_NOEXCEPT;
/** Removes an id from the index and its record from the properties store.
 *
 * Takes the service lock on the index, then on the properties store (always in
 * this order), and holds both to the end; when a lock is not taken it reports
 * "Failed to lock file '%s'" with code 1 and changes nothing. A properties store
 * that does not exist cannot be locked: the removal goes on without that lock and
 * fails at its load once the entry is out of the index.
 *
 * Failures before the index is written leave both files as they were: a missing
 * or empty index ("Failed to open file '%s', %d %s"), an id that has no entry
 * ("Failed to delete key '%s', %d %s", naming the encoded id), a failed write
 * ("Failed to add update '%s': %d %s"). After that the entry is gone, whatever
 * follows: an empty or unreadable store ("Failed to open file '%s', %d %s"), a
 * missing record ("Failed to delete group '%s', %d %s") or a failed write of the
 * store give 1 with the record still there. Both files are written whole in one
 * step, lose their comment lines, and are given mode 0660 and "wsd"/"cert" as in
 * cert_util_add_cert_to_cnf(). All reports carry code 1.
 * @return 0 when both the entry and the record are gone, 1 otherwise. */
CERT_UTIL_API int cert_util_remove_cert_from_cnf(const char *id) CERT_UTIL_NOEXCEPT;
/** Lists the index: element i of *ids is an id, element i of *file_names its file name,
 * in file order. Takes no lock: writers replace the index whole, so it is read
 * as one version or the other.
 *
 * Two new arrays are stored in *ids and *file_names before anything can fail
 * (what the variables held is overwritten, not freed); the caller destroys both
 * with cert_util_ptr_array_destroy() whatever the result. On failure they keep
 * the entries listed so far. Reports, each with code 1:
 * "Failed to open file '%s', %s" (also for an empty index: "File is empty"),
 * "Failed to read keys from file '%s': %s" (no group "Certificates"),
 * "Failed to decode certificate id" (a key that no id encodes to) and
 * "Failed to read certificate file using id '%s': %s".
 * @return 0 on success, 1 on failure. */
CERT_UTIL_API int cert_util_get_ids_and_file_names(GPtrArray **ids, GPtrArray **file_names) CERT_UTIL_NOEXCEPT;
/** Looks up the certificate file name of an id: the whole index is listed as by
 * cert_util_get_ids_and_file_names() (no lock) and the id compared byte for byte.
 * @return a newly allocated copy of the file name, which the caller frees with
 *         g_free(); NULL when the id has no entry ("Unknown certificate reference '%s'",
 *         code #CERT_UTIL_ERR_UNKNOWN_CERT) or the listing failed (its report only). */
CERT_UTIL_API char *cert_util_get_file_from_id(const char *id) CERT_UTIL_NOEXCEPT;
/** Frees a string array that the library filled: each element with g_free(), then
 * the array. Give it only arrays without an element free function of their own
 * (g_ptr_array_new()), or elements are freed twice.
 * @param array the array, or NULL (nothing happens).
 * @return 0. */
CERT_UTIL_API int cert_util_ptr_array_destroy(GPtrArray *array) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup properties Properties store
 * One record of 25 strings per certificate, in "/etc/certs/mgmt/conf/properties.conf".
 * The keys, in the order of the arguments: "type", "serial_no", "version",
 * "sign_algorithm", "key", "key_len", "key_algorithm", "s_C", "s_ST", "s_L", "s_O",
 * "s_OU", "s_CN", "i_C", "i_ST", "i_L", "i_O", "i_OU", "i_CN", "not_before",
 * "not_after", "signature", "key_usage", "ext_key_usage", "pem". The library never
 * parses them; it files what it is given and hands it back.
 * @{ */

/** Stores the 25 properties of a certificate under its id, unless a stored record
 * has the same serial number and the same six issuer values.
 *
 * Holds the certificate service lock on the properties store for the whole call;
 * when it is not taken (also when the store file is missing) the call returns 1
 * with only the lock's log line and the error state untouched. A value that is not
 * valid UTF-8, or that starts with a form feed or a vertical tab (the key-file
 * format would not give it back whole), is refused before the lock is taken
 * ("Parameter to '%s'", code 400, both files unchanged).
 * An empty store file is a store without records; any other failed load reports
 * "Failed to open file '%s', %d %s" (code 1).
 *
 * The duplicate rule compares "serial_no", "i_C", ..., "i_CN" exactly as passed:
 * a NULL value never equals a stored one, not even the "" stored for an earlier
 * NULL. A duplicate, also under another id, reports "This certificate is already
 * installed" with code #CERT_UTIL_ERR_ALREADY_INSTALLED and leaves the file
 * untouched. A stored record that lacks a key the rule reads fails the call with
 * "Failed to read value from key '%s' of group '%s': %d %s" (code 1).
 *
 * Otherwise the record goes to the group of the encoded id (see @ref ids): a new
 * group at the end of the file, an existing one overwritten in place; NULL values
 * are stored as "". Comment lines survive. The store is replaced in one step
 * (on failure "Failed to add update to '%s': %d %s", code 1, the old file stays),
 * created with mode 0660, then given to "wsd"/"cert" (a failure reports "Failed to
 * chown file '%s'" but does not fail the call), set to mode 0660 (a failure gives 1
 * with the record already written), both on the file itself (see @ref store), and
 * synced.
 * @param id the certificate id, never NULL.
 * @param type,serial_no,version,sign_algorithm,key,key_len,key_algorithm the type, serial number, version,
 *        algorithms and key;
 * @param s_C,s_ST,s_L,s_O,s_OU,s_CN,i_C,i_ST,i_L,i_O,i_OU,i_CN the subject's and the issuer's names;
 * @param not_before,not_after,signature,key_usage,ext_key_usage,pem the validity, signature, key usages
 *        and PEM text: the 25 values of the record, each a string or NULL, stored as given and never
 *        parsed or checked against a format.
 * @return 0 when the record is stored, 1 otherwise. */
CERT_UTIL_API int cert_util_set_properties(const char *id, const char *type, const char *serial_no,
                                           const char *version, const char *sign_algorithm, const char *key,
                                           const char *key_len, const char *key_algorithm, const char *s_C,
                                           const char *s_ST, const char *s_L, const char *s_O, const char *s_OU,
                                           const char *s_CN, const char *i_C, const char *i_ST, const char *i_L,
                                           const char *i_O, const char *i_OU, const char *i_CN,
                                           const char *not_before, const char *not_after, const char *signature,
                                           const char *key_usage, const char *ext_key_usage,
                                           const char *pem) CERT_UTIL_NOEXCEPT;
/** The number of values of one record: those of cert_util_set_properties() and of
 * one item of cert_util_set_properties_many(). */
#define CERT_UTIL_RECORD_SIZE 25

/** Stores many records in one change of the properties store, as
 * cert_util_set_properties() would one after the other, but with one load, one
 * write and one sync (since 1.1).
 *
 * Item i is the record of ids[i], whose 25 values are values[i * 25] to
 * values[i * 25 + 24] in the order of the arguments of cert_util_set_properties().
 * An item that cert_util_set_properties() refuses before the lock (a NULL id, a
 * value that is not UTF-8 or starts with a form feed or a vertical tab) is refused
 * here too: its result is #CERT_UTIL_ERR_INVALID_PARAM and "Parameter to '%s'"
 * (code 400) is reported for each.
 *
 * The lock and the load are those of cert_util_set_properties(), with its reports.
 * Then every other item in turn meets the duplicate rule against the store as the
 * items before it have left it: against the stored records and the earlier items
 * of the batch alike. A duplicate is reported as by cert_util_set_properties()
 * ("This certificate is already installed", code #CERT_UTIL_ERR_ALREADY_INSTALLED)
 * and left out; every other item goes into the store as
 * cert_util_set_properties() puts it, so an id given twice holds the later record.
 * The file is replaced once (with the report of cert_util_set_properties() on
 * failure), given to "wsd"/"cert", set to mode 0660 and synced once, as there.
 *
 * A failure to lock or load the store, a stored record that the duplicate rule
 * cannot read, or a failed replacement (its write or its fsync) fails the whole
 * batch and leaves the file byte for byte as it was. Only a failed mode change
 * comes after the write: it gives 1 with the records stored. A batch of
 * duplicates and refusals alone leaves the file untouched; one of refusals alone,
 * or of no items, does not take the lock. All of these give 0.
 * @param count the number of items.
 * @param ids the ids, one per item; NULL only when count is 0.
 * @param values the values, #CERT_UTIL_RECORD_SIZE per item, each a string or NULL;
 *        NULL only when count is 0.
 * @param results receives one result per item in every case: 0 when the record is
 *        stored, #CERT_UTIL_ERR_ALREADY_INSTALLED for a duplicate,
 *        #CERT_UTIL_ERR_INVALID_PARAM when refused, #CERT_UTIL_ERR_GENERAL when the
 *        batch failed before its write; NULL only when count is 0.
 * @return 0 when the batch ran to its end, each item's result telling what became of
 *         it (a duplicate or a refusal is no failure of the batch); 1 when it failed
 *         as a whole. */
CERT_UTIL_API int cert_util_set_properties_many(size_t count, const char *const *ids, const char *const *values,
                                                uint32_t *results) CERT_UTIL_NOEXCEPT;
/** Reads every record (id NULL) or the record of one id into the caller's arrays.
 *
 * Each array that is not NULL gets one element per record read, in file order: a
 * newly allocated string, or NULL. The caller makes the arrays (g_ptr_array_new())
 * and destroys them with cert_util_ptr_array_destroy() whatever the result; the
 * function only appends. The ids array gets the decoded group names (NULL for a
 * name that no id encodes to).
 *
 * Holds the certificate service lock on the properties store for the whole call,
 * also on a read-only file system (see cert_util_lock()); when it is not taken
 * the call returns 1 with only the lock's log line. An empty
 * store file has no records: reading all of them gives 0 and appends nothing,
 * reading one reports "Failed to open file '%s', %s" with "File is empty", as any
 * failed load does (code 1). An id without a record reports
 * "Unknown certificate id '%s'" with code #CERT_UTIL_ERR_GENERAL (not
 * #CERT_UTIL_ERR_UNKNOWN_CERT), the arrays untouched. A key that cannot be read
 * ends the call with "Failed to read value from key '%s' of group '%s': %d %s"
 * (code 1): its array ends in a NULL element, the arrays of earlier keys and
 * records keep what they got.
 * @param id the certificate id, or NULL for every record.
 * @param ids the array for the ids, or NULL.
 * @param type,serial_no,version,sign_algorithm,key,key_len,key_algorithm the arrays for the type, serial
 *        number, version, algorithms and key;
 * @param s_C,s_ST,s_L,s_O,s_OU,s_CN,i_C,i_ST,i_L,i_O,i_OU,i_CN the arrays for the subject's and the issuer's
 *        names;
 * @param not_before,not_after,signature,key_usage,ext_key_usage,pem the arrays for the validity, signature,
 *        key usages and PEM text. Each of the 25 may be NULL when its key is not wanted: it is then not
 *        read, so a record may lack it.
 * @return 0 on success, 1 on failure. */
CERT_UTIL_API int cert_util_get_properties(const char *id, GPtrArray *ids, GPtrArray *type, GPtrArray *serial_no,
                                           GPtrArray *version, GPtrArray *sign_algorithm, GPtrArray *key,
                                           GPtrArray *key_len, GPtrArray *key_algorithm, GPtrArray *s_C,
                                           GPtrArray *s_ST, GPtrArray *s_L, GPtrArray *s_O, GPtrArray *s_OU,
                                           GPtrArray *s_CN, GPtrArray *i_C, GPtrArray *i_ST, GPtrArray *i_L,
                                           GPtrArray *i_O, GPtrArray *i_OU, GPtrArray *i_CN, GPtrArray *not_before,
                                           GPtrArray *not_after, GPtrArray *signature, GPtrArray *key_usage,
                                           GPtrArray *ext_key_usage, GPtrArray *pem) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup validation Input validation
 * Checks that callers apply to user input; the store functions apply none of
 * them. The length checks and the duplicate check give 1 for a fault; the file
 * name test gives 1 for a good name.
 * @{ */

/** Checks the lengths of distinguished-name fields, in UTF-8 characters: state or
 * province and locality up to 128, organization, organizational unit and common
 * name up to 64. NULL fields are skipped. Characters are counted within each
 * string's bytes: a character cut short by the terminating NUL is not counted.
 *
 * The first field that is too long is logged ("Organization must not exceed 64
 * characters", ...); nothing is recorded.
 * @return 0 when every field is within its limit, 1 when one is too long. */
CERT_UTIL_API int cert_util_validate_dn(const char *state, const char *locality, const char *organization,
                                        const char *organizational_unit, const char *common_name) CERT_UTIL_NOEXCEPT;
/** Checks a certificate id against cert_util_max_id_len() UTF-8 characters; NULL
 * and "" pass. A longer id is logged ("Maximum length of certificate id is 32
 * UTF-8 characters"); nothing is recorded. The store functions do not call it.
 * Characters are counted as for cert_util_validate_dn().
 * @return 0 when the id is within the limit, 1 when it is longer. */
CERT_UTIL_API int cert_util_validate_id(const char *id) CERT_UTIL_NOEXCEPT;
/** Finds an id given twice in one request: ids are compared byte for byte (letter
 * case counts); NULL ids never match. Logs and records nothing.
 * @param records the first of the caller's records, each starting with a pointer
 *        to its id (const char *); the rest of a record is not looked at.
 * @param count the number of records; below 1 gives 0.
 * @param record_size the distance in bytes from one record to the next.
 * @return 1 when two records carry the same id, and for NULL records or a
 *         record_size smaller than a pointer; 0 otherwise. */
CERT_UTIL_API int cert_util_id_once_per_op(const void *records, int count, size_t record_size) CERT_UTIL_NOEXCEPT;
/** Tests for a portable file name: not empty, not starting with "-", and made of
 * ASCII letters, digits, ".", "_" and "-" only. Note that "." and ".." pass:
 * refuse them yourself where they would name a directory. Logs and records nothing.
 * @param name the name, never NULL (NULL gives 0).
 * @return 1 when the name is portable, 0 when it is not. Unlike the checks
 *         above, 1 is the good answer. */
CERT_UTIL_API int cert_util_is_posix_portable_filename(const char *name) CERT_UTIL_NOEXCEPT;

/** @} */

/** @defgroup pem PEM body extraction
 * Text helpers that use only the GLib allocator: they log nothing and leave the
 * error state alone.
 * @{ */

/** Copies a string without every occurrence of one byte; the NUL byte removes nothing.
 * @return a newly allocated string (g_free()); NULL only for a NULL string. */
CERT_UTIL_API char *cert_util_remove_character(const char *string, char character) CERT_UTIL_NOEXCEPT;
/** Extracts the body of the first PEM block: the text between the first begin
 * marker and the next end marker, without spaces and line feeds (carriage
 * returns and all other bytes stay; nothing is decoded).
 * @param text the PEM text; only its first block is read.
 * @param begin_marker the line that opens the block, e.g. "-----BEGIN CERTIFICATE-----".
 * @param end_marker the line that closes it, e.g. "-----END CERTIFICATE-----".
 * @return a newly allocated string (g_free()), "" for an empty body; NULL when a
 *         marker is not found or the end marker lies inside the begin marker.
 *         Logs and records nothing. */
CERT_UTIL_API char *cert_util_remove_pem_headers(const char *text, const char *begin_marker,
                                                 const char *end_marker) CERT_UTIL_NOEXCEPT;

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* CERT_UTIL_H */
