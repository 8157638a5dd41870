// The ids that import makes, and what it reports.
#include <cstdio>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "ids.h"
#include "tool_support.h"

namespace tooltest {
namespace {

// A std::string(count, char) repeats a single byte, so a character of several bytes in UTF-8, such
// as the two-byte one below, needs this.
std::string repeat(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// No store is needed here: the lambda answers from the case's own set whether a candidate id is
// taken.
TEST(ImportIds, NameSuffixAndCut) {
    const std::string a31(31, 'a');
    struct Case {
        const char *what;
        std::string name;
        std::set<std::string> taken;
        std::string id;
    };
    // The limit is 32 characters, and a suffix has to fit inside it: " #2" takes three, so a taken
    // name of 32 keeps its first 29. A cut that ends in spaces loses them: 31 letters and a space
    // fill the 32, and 31 letters remain. Characters count, not bytes, so 32 two-byte characters
    // stay whole at 64 bytes.
    const Case cases[] = {
        {"free name", "Root CA", {}, "Root CA"},
        {"taken name", "Root CA", {"Root CA"}, "Root CA #2"},
        {"second suffix", "Root CA", {"Root CA", "Root CA #2"}, "Root CA #3"},
        {"long name cut", std::string(40, 'x'), {}, std::string(32, 'x')},
        {"cut for the suffix", std::string(32, 'x'), {std::string(32, 'x')}, std::string(29, 'x') + " #2"},
        {"space at the cut dropped", a31 + " tail", {}, a31},
        {"spaces at the cut dropped", std::string(29, 'b') + "   tail", {}, std::string(29, 'b')},
        {"space kept when not cut", "name ", {}, "name "},
        {"cut by characters", repeat("\xc3\xa9", 40), {}, repeat("\xc3\xa9", 32)},
        {"ten and more", "n", {"n", "n #2", "n #3", "n #4", "n #5", "n #6", "n #7", "n #8", "n #9"}, "n #10"},
    };
    for (const Case &c : cases) {
        std::string id = tool::unique_id(
            c.name, [&c](const std::string &candidate) { return c.taken.count(candidate) > 0; },
            cert_util_max_id_len());
        EXPECT_EQ(id, c.id) << c.what;
        // What is made must also be an id that the library accepts.
        EXPECT_EQ(cert_util_validate_id(id.c_str()), 0) << c.what;
    }
}

// The record is filled from the last choice to the first, so each step shows the new field winning
// over those before it. With no name at all, the first 16 digits of the fingerprint serve.
TEST(ImportIds, NameFromCommonNameOrganizationOrFingerprint) {
    tool::Record record;
    std::string print = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    EXPECT_EQ(tool::id_name(record, print), "0123456789abcdef");
    record[tool::kSubjectO] = "Org";
    EXPECT_EQ(tool::id_name(record, print), "Org");
    record[tool::kSubjectCN] = "Common";
    EXPECT_EQ(tool::id_name(record, print), "Common");
}

class ImportTest : public ToolTest {
protected:
    TempDir dir;
    std::string p256 = "ec_paramgen_curve:P-256";
    // The certificate lands in the test's folder, so a later import of that folder finds it unless
    // the test removes it.
    std::string make(const std::string &name, const std::string &subject) {
        return make_certificate(dir, name, "ec", subject, {"-pkeyopt", p256});
    }
};

TEST_F(ImportTest, IdsFilesAndSummary) {
    make("a", "/CN=Same Name");
    make("b", "/CN=Same Name");
    make("c", "/C=DE/O=Org Only");
    // Neither a common name nor an organization, so its id has to come from the fingerprint.
    std::string d = make("d", "/C=DE");
    make("e", "/CN=" + std::string(40, 'L'));
    // Only the DER form stays in the folder; with the PEM file left beside it, the import would
    // meet the same certificate twice and the count of skipped ones would not be 0.
    openssl({"x509", "-in", make("f", "/CN=from der"), "-outform", "DER", "-out", dir / "f.der"});
    ::unlink((dir / "f.pem").c_str());
    ::rename(make("g", "/CN=bundled one").c_str(), (dir / "g.crt").c_str());
    std::string bundle = dir / "bundle.pem";
    test::write_file(bundle, test::read_file(make("h1", "/CN=bundled two")) +
                                 test::read_file(make("h2", "/CN=bundled three")));
    ::unlink((dir / "h1.pem").c_str());
    ::unlink((dir / "h2.pem").c_str());
    // Counted nowhere in the summary below, neither as skipped nor as failed.
    test::write_file(dir / "notes.txt", "not looked at\n");
    test::write_file(dir / "broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");

    Outcome imported = cert_util({"import", "--type", "ca", dir.path()});
    EXPECT_EQ(imported.status, 1) << imported.err;  // the broken file
    EXPECT_NE(imported.err.find("failed     " + dir / "broken.pem"), std::string::npos) << imported.err;
    // The space after the word matters: the summary on standard output ends in "1 failed" and a
    // line feed, which must not match.
    EXPECT_EQ(imported.out.find("failed "), std::string::npos) << imported.out;
    EXPECT_NE(imported.out.find("9 installed, 0 skipped (already installed), 1 failed\n"), std::string::npos)
        << imported.out;

    // openssl prints a label, "=" and upper-case pairs parted by colons; the loop keeps the bare
    // digits in lower case, as the id has them.
    std::string fingerprint = openssl({"x509", "-in", d, "-noout", "-fingerprint", "-sha256"});
    std::string hex;
    for (char ch : fingerprint.substr(fingerprint.find('=') + 1))
        if (g_ascii_isxdigit(ch)) hex += g_ascii_tolower(ch);
    std::set<std::string> ids;
    for (Fields &row : json_objects(cert_util({"list", "--json"}).out)) {
        ids.insert(row["id"]);
        EXPECT_EQ(row["type"], "ca");
    }
    const std::set<std::string> expected = {"Same Name",       "Same Name #2",       "Org Only",
                                            hex.substr(0, 16), std::string(32, 'L'), "from der",
                                            "bundled one",     "bundled two",        "bundled three"};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(json_fields(cert_util({"show", "--json", hex.substr(0, 16)}).out)["file"],
              "/etc/certs/mgmt/ca/" + hex.substr(0, 16) + ".pem");
}

TEST_F(ImportTest, ImportingAgainSkipsEveryCertificate) {
    make("a", "/CN=Alpha");
    make("b", "/CN=Beta Root");
    // The folder now holds four certificates in three files, two of them distinct, hence the 4
    // skipped below.
    test::write_file(dir / "both.pem", test::read_file(dir / "a.pem") + test::read_file(dir / "b.pem"));
    ASSERT_EQ(cert_util({"import", dir / "a.pem", dir / "b.pem"}).status, 0);
    std::string before = store_snapshot();

    Outcome again = cert_util({"import", dir.path()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("0 installed, 4 skipped (already installed), 0 failed\n"), std::string::npos)
        << again.out;
    EXPECT_EQ(store_snapshot(), before);
}

}  // namespace
}  // namespace tooltest
