// Input that the tool refuses: exit status 2, a reason on standard error,
// and the store byte for byte as it was.
#include <gtest/gtest.h>

#include "tool_support.h"

namespace tooltest {
namespace {

// Runs the tool on input that it must turn down and compares a snapshot of the store taken before
// the cases with one taken after each run. SetUp installs one P-256 certificate, so the store is
// not empty and one id is already taken, and keeps a second, `other`, uninstalled as the valid
// input of the cases. The other two tests hold the accepting side: files that could be mistaken
// for the other encoding, and an id and a common name of the greatest length, install with status
// 0.
class RefusalsTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        good = make_certificate(dir, "good", "ec", "/CN=good", {"-pkeyopt", "ec_paramgen_curve:P-256"});
        other = make_certificate(dir, "other", "ec", "/CN=other", {"-pkeyopt", "ec_paramgen_curve:P-256"});
        ASSERT_EQ(cert_util({"install", "installed", good}).status, 0);
    }
    TempDir dir;
    std::string good, other;
};

TEST_F(RefusalsTest, EachRefusalLeavesTheStoreAsItWas) {
    // One character over the 64 that the refusal names; TheLimitsThemselvesPass installs a name of
    // exactly 64.
    std::string long_name(65, 'n');
    std::string long_cn = make_raw_certificate(dir, "long-cn", long_name);
    // The comment text alone fills the 10240 bytes allowed, so the DER, which adds the key, the
    // names and the signature, is sure to be larger.
    std::string large = make_certificate(dir, "large", "ed25519", "/CN=large",
                                         {"-addext", "nsComment=" + std::string(10240, 'c')});
    std::string two = dir / "two.pem";
    test::write_file(two, test::read_file(other) + test::read_file(good));
    std::string two_der = dir / "two.der";
    for (const std::string &pem : {other, good})
        openssl({"x509", "-in", pem, "-outform", "DER", "-out", pem + ".der"});
    test::write_file(two_der, test::read_file(other + ".der") + test::read_file(good + ".der"));
    std::string not_certificate = dir / "other.key";
    std::string garbage = dir / "garbage.der";
    // Begins with 0x30 as a certificate in DER does, but its length byte promises 3 bytes and only
    // 2 follow.
    test::write_file(garbage, std::string("\x30\x03\x02\x01", 4));

    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *reason;
    };
    const Case cases[] = {
        {"id too long", {"install", std::string(33, 'i'), other}, "Maximum length of certificate id is 32"},
        {"empty id", {"install", "", other}, "must not be empty"},
        {"common name too long", {"install", "long", long_cn}, "Common Name must not exceed 64"},
        {"certificate too large", {"install", "large", large}, "its DER form is larger than 10240 bytes"},
        {"two certificates", {"install", "two", two}, "holds 2 certificates"},
        {"two DER certificates", {"install", "two", two_der}, "holds 2 certificates"},
        {"a key, no certificate", {"install", "key", not_certificate}, "no certificate"},
        {"broken DER", {"install", "garbage", garbage}, "not a certificate"},
        {"unknown type", {"install", "--type", "root", "t", other}, "unknown certificate type"},
        {"missing file", {"install", "missing", dir / "missing.pem"}, "No such file"},
        {"directory as file", {"install", "dir", dir.path()}, "is not a regular file: it is a directory"},
        {"id in use", {"install", "installed", other}, "in use"},
        {"import of a missing path", {"import", other, dir / "missing"}, "No such file"},
    };
    // One snapshot serves all the cases, so a case that changes the store also fails the
    // comparison of those after it.
    std::string before = store_snapshot();
    for (const Case &c : cases) {
        Outcome outcome = cert_util(c.args);
        EXPECT_EQ(outcome.status, 2) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << c.name << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.name;
        EXPECT_EQ(store_snapshot(), before) << c.name;
    }
}

// DER or PEM is told by the first byte, not by a "-----BEGIN" anywhere.
TEST_F(RefusalsTest, DerAndPemAreToldByTheirContent) {
    std::string begin_in_name = make_raw_certificate(dir, "begin-cn", "-----BEGIN X");
    std::string text_first = dir / "text-first.pem";
    // The character '0' is 0x30, the byte that also opens a DER certificate: this file must be
    // read as PEM although its first byte would fit DER.
    test::write_file(text_first, "0 stands first in this text\n" + test::read_file(other));
    struct Case {
        const char *id;
        std::string file;
        const char *s_cn;
    };
    const Case cases[] = {
        {"der", begin_in_name, "-----BEGIN X"},
        {"pem", text_first, "other"},
    };
    for (const Case &c : cases) {
        Outcome outcome = cert_util({"install", c.id, c.file});
        EXPECT_EQ(outcome.status, 0) << c.id << ": " << outcome.err;
        EXPECT_EQ(json_fields(cert_util({"show", "--json", c.id}).out)["s_CN"], c.s_cn) << c.id;
    }
}

TEST_F(RefusalsTest, TheLimitsThemselvesPass) {
    // Both limits are met in one install; the cases above refuse 65 and 33.
    std::string exact = make_raw_certificate(dir, "exact-cn", std::string(64, 'n'));
    EXPECT_EQ(cert_util({"install", std::string(32, 'i'), exact}).status, 0);
}

}  // namespace
}  // namespace tooltest
