/*
 * Pins the constants the library hands to its callers: directories, file names, type names,
 * limits, permissions and version. A table pairs each string getter with its exact text and one
 * loop walks it, so a new getter needs only a new row. Further tests check that separate constants
 * agree with each other, such as the root and a relative name adding up to a directory. They are
 * plain TESTs without a fixture, so no store is set up for them.
 */
#include <string>

#include <gtest/gtest.h>

#include "cert_util.h"

namespace {

struct StringGetter {
    const char *name;
    const char *(*get)(void);
    const char *text;
} const kStringGetters[] = {
    {"cert_grp", cert_util_get_cert_grp, "Certificates"},
    {"cert_conf_path", cert_util_get_cert_conf_path, "/etc/certs/mgmt/store/"},
    {"ca_path", cert_util_get_ca_path, "/etc/certs/mgmt/ca/"},
    {"trusted_path", cert_util_get_trusted_path, "/etc/certs/mgmt/trusted/"},
    {"global_crl_path", cert_util_get_global_crl_path, "/etc/certs/mgmt/crl/crl.pem"},
    {"cert_conf_full", cert_util_get_cert_conf_full, "/etc/certs/mgmt/store/certificates.conf"},
    {"cert_root_path", cert_util_get_cert_root_path, "/etc/certs/"},
    {"cert_set_conf_full", cert_util_get_cert_set_conf_full, "/etc/certs/mgmt/conf/certificate_set.conf"},
    {"properties_conf_full", cert_util_get_properties_conf_full, "/etc/certs/mgmt/conf/properties.conf"},
    {"install_ca_certificates_full", cert_util_get_install_ca_certificates_full,
     "/etc/certs/mgmt/store/install_ca_certificates"},
    {"aol_full", cert_util_get_aol_full, "/usr/share/ca-certificates/aol"},
    {"cybertrust_full", cert_util_get_cybertrust_full, "/usr/share/ca-certificates/cybertrust"},
    {"digicert_full", cert_util_get_digicert_full, "/usr/share/ca-certificates/digicert"},
    {"verisign_full", cert_util_get_verisign_full, "/usr/share/ca-certificates/verisign"},
    {"globalsign_full", cert_util_get_globalsign_full, "/usr/share/ca-certificates/globalsign"},
    {"entrust_full", cert_util_get_entrust_full, "/usr/share/ca-certificates/entrust"},
    {"type_cert", cert_util_type_cert, "cert"},
    {"type_ca", cert_util_type_ca, "ca"},
    {"type_trusted", cert_util_type_trusted, "trusted"},
    {"certificates_conf_owner", cert_util_certificates_conf_owner, "root"},
    {"use_cert", cert_util_use_cert, "mgmt/store"},
    {"use_ca", cert_util_use_ca, "mgmt/ca"},
    {"use_trusted", cert_util_use_trusted, "mgmt/trusted"},
};

TEST(StoreLayout, EveryStringGetterGivesItsTextAtOneStablePointer) {
    for (const auto &g : kStringGetters) {
        // The pointer is kept across the second call. EXPECT_EQ on two char pointers compares
        // addresses, and reading the text once more through the old pointer shows that the call
        // did not overwrite it.
        const char *first = g.get();
        EXPECT_STREQ(first, g.text) << g.name;
        EXPECT_EQ(g.get(), first) << g.name;
        EXPECT_STREQ(first, g.text) << g.name << " changed after a second call";
    }
}

TEST(StoreLayout, IntegerConstants) {
    EXPECT_EQ(cert_util_max_id_len(), 32);
    EXPECT_EQ(cert_util_max_upload_sz(), 10240);
    EXPECT_EQ(cert_util_get_app_perm(), 750);  // decimal, not 0750 (488)
    EXPECT_EQ(cert_util_certificates_conf_perm(), 0660);
    // The same value in decimal: 0660 is 6*64 + 6*8 = 432.
    EXPECT_EQ(cert_util_certificates_conf_perm(), 432);
}

TEST(StoreLayout, RootJoinedWithStoreRelativeNameGivesTheTypeDirectory) {
    struct Row {
        const char *(*type)(void);
        const char *(*use)(void);
        const char *(*dir)(void);
    } rows[] = {
        {cert_util_type_cert, cert_util_use_cert, cert_util_get_cert_conf_path},
        {cert_util_type_ca, cert_util_use_ca, cert_util_get_ca_path},
        {cert_util_type_trusted, cert_util_use_trusted, cert_util_get_trusted_path},
    };
    // For the ca row, "/etc/certs/" + "mgmt/ca" + "/" gives "/etc/certs/mgmt/ca/". The root brings
    // its own trailing slash and the relative name has none, so the last one is added here.
    for (const auto &r : rows)
        EXPECT_EQ(std::string(cert_util_get_cert_root_path()) + r.use() + "/", r.dir()) << r.type();
}

TEST(StoreLayout, StoreFilesLieInTheirDirectories) {
    EXPECT_EQ(std::string(cert_util_get_cert_conf_path()) + "certificates.conf", cert_util_get_cert_conf_full());
    std::string crl = cert_util_get_global_crl_path();
    // A trailing slash would make this a directory, unlike the other paths under mgmt that end in
    // one; back() requires a non-empty path.
    EXPECT_NE(crl.back(), '/');
}

// A caller built against this header gets the library it was built for.
TEST(StoreLayout, VersionMatchesTheHeaderAndTheBuild) {
    EXPECT_STREQ(cert_util_version(), CERT_UTIL_PROJECT_VERSION);
    // Rebuilt from the three numeric macros, so that a change to them without the version string,
    // or the reverse, fails here.
    char from_header[32];
    g_snprintf(from_header, sizeof from_header, "%d.%d.%d", CERT_UTIL_VERSION_MAJOR, CERT_UTIL_VERSION_MINOR,
               CERT_UTIL_VERSION_MICRO);
    EXPECT_STREQ(cert_util_version(), from_header);
    // Compares addresses, not text: repeated calls must return the same pointer.
    EXPECT_EQ(cert_util_version(), cert_util_version());
}

}  // namespace
