// The record that install fills, against what the openssl command prints
// for the same file.
#include <gtest/gtest.h>

#include "tool_support.h"

namespace tooltest {
namespace {

struct Case {
    const char *name;
    const char *key;      // for openssl req -newkey; "dsa" with parameters made first
    const char *subject;  // the common name alone for a raw certificate
    std::vector<std::string> req_args;
    const char *key_len;     // where openssl -text prints no size
    bool version_1 = false;  // made without extensions, which gives a version 1 certificate
    bool raw = false;        // made by make_raw_certificate
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// The req arguments of a case, with a configuration without extensions for
// a version 1 certificate.
std::vector<std::string> req_args(const TempDir &dir, const Case &c) {
    std::vector<std::string> args = c.req_args;
    if (c.version_1) {
        test::write_file(dir / "plain.cnf", "[req]\ndistinguished_name = dn\n[dn]\n");
        args.insert(args.end(), {"-config", dir / "plain.cnf"});
    }
    return args;
}

// The -newkey argument of a case: a DSA key needs its parameters first.
std::string new_key(const TempDir &dir, const Case &c) {
    if (std::string(c.key) != "dsa") return c.key;
    const std::string params = dir / "dsa.params";
    openssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:2048", "-out", params});
    return "dsa:" + params;
}

std::string make_case_certificate(const TempDir &dir, const Case &c) {
    if (c.raw) return make_raw_certificate(dir, c.name, c.subject);
    return make_certificate(dir, c.name, new_key(dir, c), c.subject, req_args(dir, c));
}

const Case kCases[] = {
    {"rsa",
     "rsa:2048",
     "/C=DE/ST=Bavaria/L=Munich/O=Example GmbH/OU=Devices/CN=rsa.example",
     {"-addext", "keyUsage=critical,digitalSignature,keyEncipherment", "-addext",
      "extendedKeyUsage=serverAuth,clientAuth"},
     nullptr},
    {"ec", "ec", "/C=US/O=Curve Inc/CN=ec.example", {"-pkeyopt", "ec_paramgen_curve:P-384", "-sha384"}, nullptr},
    {"ed25519", "ed25519", "/O=Edwards/CN=ed25519.example", {"-addext", "keyUsage=digitalSignature"}, "256"},
    {"version_1", "rsa:2048", "/CN=version one", {"-set_serial", "7"}, nullptr, true},
    {"no_common_name",
     "ec",
     "/C=FR/O=Sans Nom/OU=Unit",
     {"-pkeyopt", "ec_paramgen_curve:P-256", "-addext", "keyUsage=keyCertSign,cRLSign"},
     nullptr},
    {"utf8_names",
     "ec",
     "/C=JP/ST=Île-de-France/L=München/O=株式会社テスト/OU=Ünïts/CN=Zürich Ωmega ✓",
     {"-pkeyopt", "ec_paramgen_curve:P-256"},
     nullptr},
    {"long_serial",
     "rsa:2048",
     "/CN=long serial",
     {"-set_serial", "0x7fffffffffffffffffffffffffffffffffffffff", "-addext",
      "extendedKeyUsage=codeSigning,timeStamping"},
     nullptr},
    {"two_common_names", "ec", "/CN=first/CN=second/O=one/O=two", {"-pkeyopt", "ec_paramgen_curve:P-256"}, nullptr},
    // openssl -text shows a DSA signature as its two numbers, not as the bytes stored.
    {"dsa", "dsa", "/O=Digital Signature/CN=dsa.example", {"-sha256"}, nullptr},
    // Outer and inner signature algorithms differ; OpenSSL cannot load the key, which has no size then.
    {"raw", nullptr, "raw certificate", {}, "", false, true},
};

class FieldsTest : public ToolTest, public ::testing::WithParamInterface<Case> {};

// The record under `id` holds what `want` holds, in all its 27 fields.
void expect_record(const std::string &id, const Fields &want, const std::string &how) {
    Outcome shown = cert_util({"show", "--json", id});
    ASSERT_EQ(shown.status, 0) << shown.err;
    Fields got = json_fields(shown.out);
    EXPECT_EQ(got.size(), 27u);
    for (const auto &[key, value] : want) EXPECT_EQ(got[key], value) << how << ": field " << key;
}

TEST_P(FieldsTest, RecordIsWhatOpensslPrints) {
    const Case &c = GetParam();
    TempDir dir;
    std::string cert = make_case_certificate(dir, c);
    Outcome installed = cert_util({"install", "--type", "trusted", c.name, cert});
    ASSERT_EQ(installed.status, 0) << installed.err;

    Fields want = openssl_fields(cert);
    want["type"] = "trusted";
    want["id"] = c.name;
    if (c.key_len) want["key_len"] = c.key_len;
    want["file"] = std::string("/etc/certs/mgmt/trusted/") + c.name + ".pem";
    expect_record(c.name, want, "install");

    // The file is the certificate, given to the store's accounts, readable by all.
    EXPECT_EQ(test::read_file(want["file"]), want["pem"]);
    test::FileInfo info = test::file_info(want["file"]);
    EXPECT_EQ(info.mode, 0644u);
    if (test::real_root()) {
        EXPECT_EQ(info.uid, test::kWsdUid);
        EXPECT_EQ(info.gid, test::kCertGid);
    }

    // The import reads its certificates its own way, from PEM and from DER.
    std::string der = dir / "cert.der";
    openssl({"x509", "-in", cert, "-outform", "DER", "-out", der});
    std::string id = c.name;
    for (const std::string &file : {cert, der}) {
        ASSERT_EQ(cert_util({"remove", id}).status, 0);
        Outcome imported = cert_util({"import", "--type", "trusted", file});
        ASSERT_EQ(imported.status, 0) << imported.err;
        const std::string line = "installed  '";
        ASSERT_EQ(imported.out.compare(0, line.size(), line), 0) << imported.out;
        std::size_t end = imported.out.find("': ");
        ASSERT_NE(end, std::string::npos) << imported.out;
        id = imported.out.substr(line.size(), end - line.size());
        want["id"] = id;
        want["file"] = imported.out.substr(end + 3, imported.out.find('\n') - end - 3);
        expect_record(id, want, "import of " + file);
    }
}

INSTANTIATE_TEST_SUITE_P(Certificates, FieldsTest, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The case table means what it says: the certificates have the traits named.
TEST_F(ToolTest, CaseCertificatesHaveTheirTraits) {
    TempDir dir;
    Fields v1 = openssl_fields(make_certificate(dir, "v1", "rsa:2048", "/CN=v1", req_args(dir, kCases[3])));
    EXPECT_EQ(v1["version"], "1");
    EXPECT_EQ(v1["key_usage"], "");
    Fields no_cn = openssl_fields(
        make_certificate(dir, "nocn", "ec", "/O=x", {"-pkeyopt", "ec_paramgen_curve:P-256"}));
    EXPECT_EQ(no_cn["s_CN"], "");
    Fields serial = openssl_fields(make_certificate(dir, "serial", "rsa:2048", "/CN=s", kCases[6].req_args));
    EXPECT_EQ(serial["serial_no"].size(), 40u);

    const std::string dsa = make_case_certificate(dir, kCases[8]);
    EXPECT_NE(openssl({"x509", "-in", dsa, "-noout", "-text"}).find("\n        r:"), std::string::npos);
    const std::string raw = make_case_certificate(dir, kCases[9]);
    EXPECT_NE(
        openssl({"x509", "-in", raw, "-noout", "-text"}).find("Signature Algorithm: sha256WithRSAEncryption\n"),
        std::string::npos);
    Fields raw_fields = openssl_fields(raw);
    EXPECT_EQ(raw_fields["sign_algorithm"], "sha384WithRSAEncryption");
    EXPECT_EQ(raw_fields["key"], "");
}

TEST_F(ToolTest, DerAndStandardInputGiveTheSameRecord) {
    TempDir dir;
    std::string pem = make_certificate(dir, "c", "ec", "/CN=der input", {"-pkeyopt", "ec_paramgen_curve:P-256"});
    std::string der = dir / "c.der";
    openssl({"x509", "-in", pem, "-outform", "DER", "-out", der});
    Outcome from_der = cert_util({"install", "--type", "ca", "from-der", der});
    ASSERT_EQ(from_der.status, 0) << from_der.err;
    Fields by_der = json_fields(cert_util({"show", "--json", "from-der"}).out);
    ASSERT_EQ(cert_util({"remove", "from-der"}).status, 0);

    Outcome from_stdin = run(
        {"sh", "-c", std::string(CERT_UTIL_BINARY) + " install --type ca from-stdin - < " + pem});
    ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
    Fields by_stdin = json_fields(cert_util({"show", "--json", "from-stdin"}).out);
    by_der.erase("id"), by_der.erase("file"), by_stdin.erase("id"), by_stdin.erase("file");
    EXPECT_EQ(by_der, by_stdin);
    EXPECT_EQ(by_stdin["pem"], test::read_file(pem));
}

}  // namespace
}  // namespace tooltest
