// The store's built-in paths, names and limits. Every string getter returns
// a literal, so its pointer is the same on every call.

#include "layout/store_layout.h"
#include "cert_util.h"

using namespace cert_util;

extern "C" {

// The index listing passes this to GLib as the key-file group name, so an index without a group of
// exactly this name fails when its keys are read.
const char *cert_util_get_cert_grp(void) noexcept { return "Certificates"; }
// Ends in a slash, so a file name can be appended as it is. The full paths below are separate
// literals: moving this folder means editing the paths under it as well.
const char *cert_util_get_cert_conf_path(void) noexcept { return "/etc/certs/mgmt/store/"; }
const char *cert_util_get_ca_path(void) noexcept { return "/etc/certs/mgmt/ca/"; }
const char *cert_util_get_trusted_path(void) noexcept { return "/etc/certs/mgmt/trusted/"; }
const char *cert_util_get_global_crl_path(void) noexcept { return "/etc/certs/mgmt/crl/crl.pem"; }
const char *cert_util_get_cert_conf_full(void) noexcept { return "/etc/certs/mgmt/store/certificates.conf"; }
const char *cert_util_get_cert_root_path(void) noexcept { return "/etc/certs/"; }
const char *cert_util_get_cert_set_conf_full(void) noexcept { return "/etc/certs/mgmt/conf/certificate_set.conf"; }
// Readers lock this very file before loading it, and the lock opens it without creating it, so a
// missing file already fails there.
const char *cert_util_get_properties_conf_full(void) noexcept { return "/etc/certs/mgmt/conf/properties.conf"; }
const char *cert_util_get_install_ca_certificates_full(void) noexcept {
    return "/etc/certs/mgmt/store/install_ca_certificates";
}

// These six paths have no slash at the end, so one must be added before a file name.
const char *cert_util_get_aol_full(void) noexcept { return "/usr/share/ca-certificates/aol"; }
const char *cert_util_get_cybertrust_full(void) noexcept { return "/usr/share/ca-certificates/cybertrust"; }
const char *cert_util_get_digicert_full(void) noexcept { return "/usr/share/ca-certificates/digicert"; }
const char *cert_util_get_verisign_full(void) noexcept { return "/usr/share/ca-certificates/verisign"; }
const char *cert_util_get_globalsign_full(void) noexcept { return "/usr/share/ca-certificates/globalsign"; }
const char *cert_util_get_entrust_full(void) noexcept { return "/usr/share/ca-certificates/entrust"; }

int cert_util_max_id_len(void) noexcept { return 32; }
int cert_util_max_upload_sz(void) noexcept { return 10240; }
// Used directly as a mode, decimal 750 would be octal 01356; octal 0750 is decimal 488.
int cert_util_get_app_perm(void) noexcept { return 750; }  // decimal, as callers expect it

const char *cert_util_type_cert(void) noexcept { return "cert"; }
const char *cert_util_type_ca(void) noexcept { return "ca"; }
const char *cert_util_type_trusted(void) noexcept { return "trusted"; }

const char *cert_util_certificates_conf_owner(void) noexcept { return "root"; }
// A true mode value, unlike the 750 above: 0660 is 432 when printed in decimal.
int cert_util_certificates_conf_perm(void) noexcept { return kStoreFileMode; }

// Relative to the root path: "/etc/certs/" plus "mgmt/store" gives the store folder without its
// final slash.
const char *cert_util_use_cert(void) noexcept { return "mgmt/store"; }
const char *cert_util_use_ca(void) noexcept { return "mgmt/ca"; }
const char *cert_util_use_trusted(void) noexcept { return "mgmt/trusted"; }

}  // extern "C"
