/*
 * cert_util: the certificate store of the device, below "/etc/certs/".
 *
 * Status results are 0 for success and 1 for failure unless a function says
 * otherwise. A failure logs a warning (GLib, no domain) and, when no error is
 * pending, records a code and a message that cert_util_error_code() and
 * cert_util_error_msg() read back. Strings and arrays that a function returns
 * belong to the caller: strings are freed with g_free(), string arrays with
 * cert_util_ptr_array_destroy(). Constant strings belong to the library.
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

/* The library's version; the build takes its project version from these. */
#define CERT_UTIL_VERSION_MAJOR 1
#define CERT_UTIL_VERSION_MINOR 0
#define CERT_UTIL_VERSION_MICRO 0

/* Error codes that cert_util_error_code() gives and callers compare against. */
#define CERT_UTIL_ERR_GENERAL 1u
#define CERT_UTIL_ERR_UNKNOWN_CERT 3u
#define CERT_UTIL_ERR_ALREADY_INSTALLED 8u
#define CERT_UTIL_ERR_INVALID_PARAM 400u

/* ---- Version ------------------------------------------------------------- */

/* The library's version, "MAJOR.MINOR.MICRO", as built; a constant string. */
CERT_UTIL_API const char *cert_util_version(void) CERT_UTIL_NOEXCEPT;

/* ---- Error state ---------------------------------------------------------- */

/* Forgets the pending error: code 0, empty message. */
CERT_UTIL_API void cert_util_clear_error(void) CERT_UTIL_NOEXCEPT;
/* Records code and message (first 255 bytes), replacing whatever is pending; the
 * message may be cert_util_error_msg()'s own. */
CERT_UTIL_API void cert_util_error_code_msg(uint32_t code, const char *msg) CERT_UTIL_NOEXCEPT;
/* Code of the pending error, 0 when none is pending. */
CERT_UTIL_API uint32_t cert_util_error_code(void) CERT_UTIL_NOEXCEPT;
/* Message of the recorded error; the library's buffer, never freed by the caller. */
CERT_UTIL_API const char *cert_util_error_msg(void) CERT_UTIL_NOEXCEPT;

/* ---- Store layout and constants ------------------------------------------- */

/* Name of the one group of the certificate index: "Certificates". */
CERT_UTIL_API const char *cert_util_get_cert_grp(void) CERT_UTIL_NOEXCEPT;
/* Certificate directory of type "cert": "/etc/certs/mgmt/store/". */
CERT_UTIL_API const char *cert_util_get_cert_conf_path(void) CERT_UTIL_NOEXCEPT;
/* Certificate directory of type "ca": "/etc/certs/mgmt/ca/". */
CERT_UTIL_API const char *cert_util_get_ca_path(void) CERT_UTIL_NOEXCEPT;
/* Certificate directory of type "trusted": "/etc/certs/mgmt/trusted/". */
CERT_UTIL_API const char *cert_util_get_trusted_path(void) CERT_UTIL_NOEXCEPT;
/* Global revocation list file: "/etc/certs/mgmt/crl/crl.pem". */
CERT_UTIL_API const char *cert_util_get_global_crl_path(void) CERT_UTIL_NOEXCEPT;
/* Certificate index file: "/etc/certs/mgmt/store/certificates.conf". */
CERT_UTIL_API const char *cert_util_get_cert_conf_full(void) CERT_UTIL_NOEXCEPT;
/* Store root: "/etc/certs/". */
CERT_UTIL_API const char *cert_util_get_cert_root_path(void) CERT_UTIL_NOEXCEPT;
/* Certificate-set file: "/etc/certs/mgmt/conf/certificate_set.conf". */
CERT_UTIL_API const char *cert_util_get_cert_set_conf_full(void) CERT_UTIL_NOEXCEPT;
/* Properties store file, also the lock file: "/etc/certs/mgmt/conf/properties.conf". */
CERT_UTIL_API const char *cert_util_get_properties_conf_full(void) CERT_UTIL_NOEXCEPT;
/* Install path for CA certificates: "/etc/certs/mgmt/store/install_ca_certificates". */
CERT_UTIL_API const char *cert_util_get_install_ca_certificates_full(void) CERT_UTIL_NOEXCEPT;
/* CA bundle path "/usr/share/ca-certificates/aol". */
CERT_UTIL_API const char *cert_util_get_aol_full(void) CERT_UTIL_NOEXCEPT;
/* CA bundle path "/usr/share/ca-certificates/cybertrust". */
CERT_UTIL_API const char *cert_util_get_cybertrust_full(void) CERT_UTIL_NOEXCEPT;
/* CA bundle path "/usr/share/ca-certificates/digicert". */
CERT_UTIL_API const char *cert_util_get_digicert_full(void) CERT_UTIL_NOEXCEPT;
/* CA bundle path "/usr/share/ca-certificates/verisign". */
CERT_UTIL_API const char *cert_util_get_verisign_full(void) CERT_UTIL_NOEXCEPT;
/* CA bundle path "/usr/share/ca-certificates/globalsign". */
CERT_UTIL_API const char *cert_util_get_globalsign_full(void) CERT_UTIL_NOEXCEPT;
/* CA bundle path "/usr/share/ca-certificates/entrust". */
CERT_UTIL_API const char *cert_util_get_entrust_full(void) CERT_UTIL_NOEXCEPT;
/* Largest length of a certificate id in UTF-8 characters: 32. */
CERT_UTIL_API int cert_util_max_id_len(void) CERT_UTIL_NOEXCEPT;
/* Upload size limit for callers: 10240. */
CERT_UTIL_API int cert_util_max_upload_sz(void) CERT_UTIL_NOEXCEPT;
/* Permission value for callers: the decimal number 750, not octal 0750. */
CERT_UTIL_API int cert_util_get_app_perm(void) CERT_UTIL_NOEXCEPT;
/* Certificate type name "cert". */
CERT_UTIL_API const char *cert_util_type_cert(void) CERT_UTIL_NOEXCEPT;
/* Certificate type name "ca". */
CERT_UTIL_API const char *cert_util_type_ca(void) CERT_UTIL_NOEXCEPT;
/* Certificate type name "trusted". */
CERT_UTIL_API const char *cert_util_type_trusted(void) CERT_UTIL_NOEXCEPT;
/* Owner name for callers: "root". */
CERT_UTIL_API const char *cert_util_certificates_conf_owner(void) CERT_UTIL_NOEXCEPT;
/* Access mode of the store's key files: 432, that is octal 0660. */
CERT_UTIL_API int cert_util_certificates_conf_perm(void) CERT_UTIL_NOEXCEPT;
/* Store-relative name of the "cert" directory: "mgmt/store". */
CERT_UTIL_API const char *cert_util_use_cert(void) CERT_UTIL_NOEXCEPT;
/* Store-relative name of the "ca" directory: "mgmt/ca". */
CERT_UTIL_API const char *cert_util_use_ca(void) CERT_UTIL_NOEXCEPT;
/* Store-relative name of the "trusted" directory: "mgmt/trusted". */
CERT_UTIL_API const char *cert_util_use_trusted(void) CERT_UTIL_NOEXCEPT;

/* ---- Certificate service lock --------------------------------------------- */

/* Takes the exclusive lock on an existing file, trying 32 times one whole second
 * apart (signals do not shorten the waits); 0 stores the lock descriptor, which
 * is close-on-exec, in *fd, 1 leaves *fd untouched. */
CERT_UTIL_API int cert_util_lock(int *fd, const char *path) CERT_UTIL_NOEXCEPT;
/* Releases a lock taken by cert_util_lock() and closes its descriptor. */
CERT_UTIL_API void cert_util_unlock(int fd) CERT_UTIL_NOEXCEPT;

/* ---- Account lookups ------------------------------------------------------ */

/* Group id of a group name; 1 when the name is NULL or unknown. */
CERT_UTIL_API int cert_util_map_group_to_gid(const char *group, gid_t *gid) CERT_UTIL_NOEXCEPT;
/* User id of a user name; 1 when the name is NULL or unknown. */
CERT_UTIL_API int cert_util_map_user_to_uid(const char *user, uid_t *uid) CERT_UTIL_NOEXCEPT;
/* Cached group id of "cert", or (gid_t)-1 while the group is unknown. */
CERT_UTIL_API gid_t cert_util_gid_cert(void) CERT_UTIL_NOEXCEPT;
/* Cached user id of "wsd", or (uid_t)-1 while the user is unknown. */
CERT_UTIL_API uid_t cert_util_uid_wsd(void) CERT_UTIL_NOEXCEPT;
/* Cached user id of "root", or (uid_t)-1 while the user is unknown. */
CERT_UTIL_API uid_t cert_util_uid_root(void) CERT_UTIL_NOEXCEPT;

/* ---- Ownership and access modes ------------------------------------------- */

/* Sets owner and group, then mode, of the file at path (-1 keeps an id). */
CERT_UTIL_API int cert_util_set_own_mode_by_name(const char *path, uid_t uid, gid_t gid, mode_t mode) CERT_UTIL_NOEXCEPT;
/* Sets the mode of the stream's file. */
CERT_UTIL_API int cert_util_set_mode(FILE *stream, mode_t mode) CERT_UTIL_NOEXCEPT;
/* Sets the mode of the file at path. */
CERT_UTIL_API int cert_util_set_mode_by_name(const char *path, mode_t mode) CERT_UTIL_NOEXCEPT;
/* Gives the stream's file to the named user and group. */
CERT_UTIL_API int cert_util_set_own(FILE *stream, const char *user, const char *group) CERT_UTIL_NOEXCEPT;
/* Gives the stream's file to the named user and group, then sets its mode. */
CERT_UTIL_API int cert_util_set_own_mode(FILE *stream, const char *user, const char *group, mode_t mode) CERT_UTIL_NOEXCEPT;
/* Gives a file the owner and group of a directory and a mode, then syncs both. */
CERT_UTIL_API int cert_util_set_mode_own_by_parent_dir(const char *dir, const char *file, mode_t mode) CERT_UTIL_NOEXCEPT;

/* ---- Target directories below the store root ------------------------------ */

/* 1 when the store-relative name is an existing directory, else 0. */
CERT_UTIL_API int cert_util_target_dir_exists(const char *name) CERT_UTIL_NOEXCEPT;
/* Owner and group of an existing target directory. */
CERT_UTIL_API int cert_util_target_dir_get_owner(const char *name, uid_t *uid, gid_t *gid) CERT_UTIL_NOEXCEPT;
/* Creates a target directory and gives it and up to two levels above it
 * (never above the store root) to uid:gid; -1 when it cannot be created. A name
 * with ".." or with a symbolic link below the store root is refused (code 400). */
CERT_UTIL_API int cert_util_add_target_dir(const char *name, uid_t uid, gid_t gid) CERT_UTIL_NOEXCEPT;
/* Removes a target directory and the emptied levels above it below the store
 * root; 0 once the target itself is gone. A name that means the store root
 * itself (NULL, "", ".") is refused like one with ".." or with a symbolic link
 * below the store root. */
CERT_UTIL_API int cert_util_rm_target_dir(const char *name) CERT_UTIL_NOEXCEPT;

/* ---- Certificate index ---------------------------------------------------- */

/* Maps a certificate id to its certificate file name in the index; a file name
 * that is not valid UTF-8 is refused (code 400) before the lock is taken. */
CERT_UTIL_API int cert_util_add_cert_to_cnf(const char *id, const char *file_name) CERT_UTIL_NOEXCEPT;
/* Removes an id from the index and its record from the properties store. */
CERT_UTIL_API int cert_util_remove_cert_from_cnf(const char *id) CERT_UTIL_NOEXCEPT;
/* Lists the index into two new arrays, stored in *ids and *file_names in
 * every case; the caller destroys both. */
CERT_UTIL_API int cert_util_get_ids_and_file_names(GPtrArray **ids, GPtrArray **file_names) CERT_UTIL_NOEXCEPT;
/* Newly allocated file name of an id (g_free), NULL when it has none. */
CERT_UTIL_API char *cert_util_get_file_from_id(const char *id) CERT_UTIL_NOEXCEPT;
/* Frees a string array and its elements; NULL is allowed. Returns 0. */
CERT_UTIL_API int cert_util_ptr_array_destroy(GPtrArray *array) CERT_UTIL_NOEXCEPT;

/* ---- Properties store ----------------------------------------------------- */

/* Stores the 25 properties of a certificate under its id, refusing (code 8) a
 * second certificate with the same serial number and issuer. Any value may be NULL;
 * one that is not valid UTF-8 is refused (code 400) before the lock is taken. */
CERT_UTIL_API int cert_util_set_properties(const char *id, const char *type, const char *serial_no,
                                           const char *version, const char *sign_algorithm, const char *key,
                                           const char *key_len, const char *key_algorithm, const char *s_C,
                                           const char *s_ST, const char *s_L, const char *s_O, const char *s_OU,
                                           const char *s_CN, const char *i_C, const char *i_ST, const char *i_L,
                                           const char *i_O, const char *i_OU, const char *i_CN,
                                           const char *not_before, const char *not_after, const char *signature,
                                           const char *key_usage, const char *ext_key_usage,
                                           const char *pem) CERT_UTIL_NOEXCEPT;
/* Appends every record (id NULL) or the record of one id to the arrays that
 * are not NULL, one element per record in file order. */
CERT_UTIL_API int cert_util_get_properties(const char *id, GPtrArray *ids, GPtrArray *type, GPtrArray *serial_no,
                                           GPtrArray *version, GPtrArray *sign_algorithm, GPtrArray *key,
                                           GPtrArray *key_len, GPtrArray *key_algorithm, GPtrArray *s_C,
                                           GPtrArray *s_ST, GPtrArray *s_L, GPtrArray *s_O, GPtrArray *s_OU,
                                           GPtrArray *s_CN, GPtrArray *i_C, GPtrArray *i_ST, GPtrArray *i_L,
                                           GPtrArray *i_O, GPtrArray *i_OU, GPtrArray *i_CN, GPtrArray *not_before,
                                           GPtrArray *not_after, GPtrArray *signature, GPtrArray *key_usage,
                                           GPtrArray *ext_key_usage, GPtrArray *pem) CERT_UTIL_NOEXCEPT;

/* ---- Input validation ----------------------------------------------------- */

/* 1 (and a warning) when a distinguished-name field exceeds its limit. */
CERT_UTIL_API int cert_util_validate_dn(const char *state, const char *locality, const char *organization,
                                        const char *organizational_unit, const char *common_name) CERT_UTIL_NOEXCEPT;
/* 1 (and a warning) when the id is longer than cert_util_max_id_len() characters. */
CERT_UTIL_API int cert_util_validate_id(const char *id) CERT_UTIL_NOEXCEPT;
/* 1 when two of the records, each starting with a pointer to its id, carry
 * the same id; record_size is the distance between two records. */
CERT_UTIL_API int cert_util_id_once_per_op(const void *records, int count, size_t record_size) CERT_UTIL_NOEXCEPT;
/* 1 when the name is a portable file name, 0 when it is not. */
CERT_UTIL_API int cert_util_is_posix_portable_filename(const char *name) CERT_UTIL_NOEXCEPT;

/* ---- PEM body extraction -------------------------------------------------- */

/* New copy of the string without every occurrence of the character. */
CERT_UTIL_API char *cert_util_remove_character(const char *string, char character) CERT_UTIL_NOEXCEPT;
/* New string with the body between the first begin marker and the next end
 * marker, without spaces and line feeds; NULL when a marker is not found. */
CERT_UTIL_API char *cert_util_remove_pem_headers(const char *text, const char *begin_marker,
                                                 const char *end_marker) CERT_UTIL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CERT_UTIL_H */
