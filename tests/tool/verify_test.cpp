// Chains against the store's "ca" and "trusted" certificates.
#include <gtest/gtest.h>

#include "tool_support.h"

namespace tooltest {
namespace {

// The fixture installs nothing itself, so a test decides which of the three certificates becomes
// an anchor.
class VerifyTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // Each signing takes its issuer's file, so the order is root, intermediate, leaf. The
        // validity periods nest: the leaf's 2026 to 2030 lies inside the intermediate's 2025 to
        // 2040 and the root's 2025 to 2045.
        root = sign_certificate(dir, "root", "/CN=Test Root", dir / "root.pem", "20250101000000Z", "20450101000000Z",
                                true);
        intermediate = sign_certificate(dir, "intermediate", "/CN=Test Intermediate", root, "20250101000000Z",
                                        "20400101000000Z", true);
        leaf = sign_certificate(dir, "leaf", "/CN=device.example", intermediate, "20260101000000Z",
                                "20300101000000Z");
        chain = dir / "chain.pem";
        // The leaf comes first and the root is left out, so a chain that reaches the root must
        // have found it in the store.
        test::write_file(chain, test::read_file(leaf) + test::read_file(intermediate));
    }
    TempDir dir;
    std::string root, intermediate, leaf, chain;
};

TEST_F(VerifyTest, ChainEndsAtAnInstalledRoot) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    Outcome outcome = cert_util({"verify", chain});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "0: CN = device.example\n1: CN = Test Intermediate\n2: CN = Test Root\nverified\n");
}

TEST_F(VerifyTest, ATrustedIntermediateIsAnAnchorOfItsOwn) {
    ASSERT_EQ(cert_util({"install", "--type", "trusted", "intermediate", intermediate}).status, 0);
    ASSERT_EQ(cert_util({"install", "device", leaf}).status, 0);
    // The id names the leaf alone, so the intermediate has to come from the store. The root is in
    // neither place, and verification must end without it.
    Outcome outcome = cert_util({"verify", "device"});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "0: CN = device.example\n1: CN = Test Intermediate\nverified\n");
}

TEST_F(VerifyTest, WithoutAnAnchorOpensslSaysWhy) {
    ASSERT_EQ(cert_util({"install", "root", root}).status, 0);  // type "cert": no anchor
    Outcome outcome = cert_util({"verify", chain});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("not verified: unable to get local issuer certificate"), std::string::npos)
        << outcome.out;
}

TEST_F(VerifyTest, AtAGivenTime) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    // The root and intermediate are valid since January 2025, so only the leaf, which starts in
    // 2026, can be refused.
    Outcome early = cert_util({"verify", chain, "--at", "2025-06-01T00:00:00Z"});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.out.find("certificate is not yet valid"), std::string::npos) << early.out;
    Outcome late = cert_util({"verify", chain, "--at", "2031-01-01T00:00:00Z"});
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.out.find("certificate has expired"), std::string::npos) << late.out;
    // This is one second before the leaf's last moment, 2030-01-01T00:00:00Z.
    EXPECT_EQ(cert_util({"verify", chain, "--at", "2029-12-31T23:59:59Z"}).status, 0);
}

TEST_F(VerifyTest, NeitherIdNorFile) {
    Outcome outcome = cert_util({"verify", "no such thing"});
    // Status 3 keeps an unusable argument apart from a failed verification, which gives 1.
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.err.find("neither an installed id nor a file"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace tooltest
