// The audit: what it finds, what --repair removes, and what it never removes.
#include <algorithm>
#include <functional>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include "cert_util.h"
#include "cert_util_record.hpp"

#include "tool_support.h"

namespace tooltest {
namespace {

using Finding = std::pair<std::string, std::string>;  // kind, subject

// A record of type "ca" with a serial number, the id as subject and issuer
// name, and nothing else, stored through the library as any caller may.
int store_bare_record(const char *id, const char *serial) {
    cert_util::RecordValues v{};
    v[cert_util::kType] = "ca";
    v[cert_util::kSerialNo] = serial;
    v[cert_util::kVersion] = "3";
    v[cert_util::kSubjectCN] = id;
    v[cert_util::kIssuerCN] = id;
    return cert_util::set_properties(id, v);
}

// The findings in their order, each as often as it is reported.
std::vector<Finding> finding_list(const std::string &json, const char *list) {
    std::vector<Finding> out;
    for (Fields &finding : json_member_objects(json, list)) out.emplace_back(finding["kind"], finding["subject"]);
    return out;
}

std::set<Finding> findings(const std::string &json, const char *list) {
    std::vector<Finding> all = finding_list(json, list);
    return {all.begin(), all.end()};
}

class CheckTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        REQUIRE_REAL_ROOT();  // the audit expects the key files owned by wsd:cert
        for (const char *id : {"alpha", "beta", "gamma"}) {
            std::string cert = make_certificate(dir, id, "ec", std::string("/CN=") + id,
                                                {"-pkeyopt", "ec_paramgen_curve:P-256"});
            ASSERT_EQ(cert_util({"install", "--type", "ca", id, cert}).status, 0);
        }
    }
    TempDir dir;
};

TEST_F(CheckTest, CleanStoreHasNothingToReport) {
    Outcome outcome = cert_util({"check"});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "nothing found\n");
}

TEST_F(CheckTest, FindsEveryFaultAndRepairsWhatCanBeRepaired) {
    // Cut writes, long over.
    for (const char *leftover :
         {"/etc/certs/mgmt/conf/properties.conf.Ab12Cd", "/etc/certs/mgmt/store/certificates.conf.Xy34Zw",
          "/etc/certs/mgmt/trusted/.cert-util.Qq11Rr"}) {
        test::write_file(leftover, "half");
        backdate(leftover, 120);
    }
    test::write_file("/etc/certs/mgmt/ca/stray.pem", test::read_file(dir / "alpha.pem"));
    ASSERT_EQ(store_bare_record("ghost", "01"), 0);
    // An entry without a record, whose file is the last copy of its certificate.
    test::write_file("/etc/certs/mgmt/ca/lost.pem", test::read_file(dir / "gamma.pem"));
    ASSERT_EQ(cert_util_add_cert_to_cnf("lost", "lost.pem"), 0);
    test::write_file("/etc/certs/mgmt/ca/beta.pem", test::read_file(dir / "alpha.pem"));
    ASSERT_EQ(::unlink("/etc/certs/mgmt/ca/gamma.pem"), 0);
    ASSERT_EQ(::chmod(cert_util_get_cert_conf_full(), 0644), 0);

    Outcome audit = cert_util({"check", "--json"});
    EXPECT_EQ(audit.status, 1);
    const std::set<Finding> repairable = {
        {"leftover", "/etc/certs/mgmt/conf/properties.conf.Ab12Cd"},
        {"leftover", "/etc/certs/mgmt/store/certificates.conf.Xy34Zw"},
        {"leftover", "/etc/certs/mgmt/trusted/.cert-util.Qq11Rr"},
        {"record-without-entry", "ghost"},
        {"entry-without-record", "lost"},
        {"key-file", cert_util_get_cert_conf_full()},
        // The entry is pointed at a file with the record's certificate.
        {"fingerprint-mismatch", "beta"},
    };
    // Certificate files are never removed: a file that no entry names may be
    // the last copy of a certificate.
    std::set<Finding> for_a_person = {{"unreadable-file", "gamma"}, {"orphan-file", "/etc/certs/mgmt/ca/stray.pem"}};
    std::set<Finding> all = repairable;
    all.insert(for_a_person.begin(), for_a_person.end());
    EXPECT_EQ(findings(audit.out, "findings"), all);

    Outcome repair = cert_util({"check", "--repair", "--json"});
    EXPECT_EQ(repair.status, 1);  // gamma and the files remain
    EXPECT_EQ(findings(repair.out, "repaired"), repairable);
    for_a_person.insert({"orphan-file", "/etc/certs/mgmt/ca/lost.pem"});  // its entry is gone
    for_a_person.insert({"orphan-file", "/etc/certs/mgmt/ca/beta.pem"});  // beta's entry names another file
    EXPECT_EQ(findings(repair.out, "findings"), for_a_person);
    EXPECT_EQ(test::read_file(json_fields(cert_util({"show", "beta", "--json"}).out)["file"]),
              test::read_file(dir / "beta.pem"));
    EXPECT_TRUE(test::exists("/etc/certs/mgmt/ca/stray.pem"));
    EXPECT_EQ(test::read_file("/etc/certs/mgmt/ca/lost.pem"), test::read_file(dir / "gamma.pem"));
    EXPECT_FALSE(test::exists("/etc/certs/mgmt/trusted/.cert-util.Qq11Rr"));
    EXPECT_EQ(test::file_info(cert_util_get_cert_conf_full()).mode, 0660u);
    EXPECT_EQ(json_objects(cert_util({"list", "--json"}).out).size(), 3u);  // no certificate lost

    ASSERT_EQ(cert_util({"remove", "beta", "gamma"}).status, 0);
    EXPECT_EQ(cert_util({"check", "--repair"}).status, 1);  // the files stay found
    ASSERT_EQ(::unlink("/etc/certs/mgmt/ca/stray.pem"), 0);
    ASSERT_EQ(::unlink("/etc/certs/mgmt/ca/lost.pem"), 0);
    ASSERT_EQ(::unlink("/etc/certs/mgmt/ca/beta.pem"), 0);
    EXPECT_EQ(cert_util({"check"}).status, 0);
}

// One finding for each fault of a key file: a missing one is reported once,
// a wrong owner and a wrong mode each.
TEST_F(CheckTest, EachKeyFileFaultIsOneFinding) {
    const std::string index = cert_util_get_cert_conf_full();
    const std::string content = test::read_file(index);
    struct Case {
        const char *what;
        std::function<void()> spoil;
        std::size_t findings;
    };
    const Case cases[] = {
        {"missing", [&] { ASSERT_EQ(::unlink(index.c_str()), 0); }, 1},
        {"owner and mode",
         [&] {
             ASSERT_EQ(::chown(index.c_str(), 0, 0), 0);
             ASSERT_EQ(::chmod(index.c_str(), 0644), 0);
         },
         2},
    };
    for (const Case &c : cases) {
        c.spoil();
        std::vector<Finding> found = finding_list(cert_util({"check", "--json"}).out, "findings");
        EXPECT_EQ(std::count(found.begin(), found.end(), Finding{"key-file", index}), c.findings) << c.what;
        test::write_file(index, content);
        ASSERT_EQ(cert_util({"check", "--repair"}).status, 0) << c.what;
    }
}

// A record that no entry names is a leftover: install takes its id over,
// import leaves it for the repair and takes another id.
TEST_F(CheckTest, InstallTakesOverARecordWithoutEntryAndImportGoesAroundIt) {
    for (const char *id : {"ghost", "spook"}) ASSERT_EQ(store_bare_record(id, id), 0);
    std::string ghost = make_certificate(dir, "ghost", "ec", "/CN=ghost", {"-pkeyopt", "ec_paramgen_curve:P-256"});
    std::string spook = make_certificate(dir, "spook", "ec", "/CN=spook", {"-pkeyopt", "ec_paramgen_curve:P-256"});

    Outcome installed = cert_util({"install", "--type", "ca", "ghost", ghost});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(json_fields(cert_util({"show", "--json", "ghost"}).out)["pem"], test::read_file(ghost));
    Outcome imported = cert_util({"import", "--type", "ca", spook});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("installed  'spook #2'"), std::string::npos) << imported.out;

    EXPECT_EQ(findings(cert_util({"check", "--json"}).out, "findings"),
              (std::set<Finding>{{"record-without-entry", "spook"}}));
}

TEST_F(CheckTest, NamesExpiredAndExpiringButNeverRemovesThem) {
    std::string old_root = sign_certificate(dir, "old", "/CN=old root", dir / "old.pem", "20200101000000Z",
                                            "20210101000000Z", true);
    std::string soon = make_certificate(dir, "soon", "ec", "/CN=soon",
                                        {"-pkeyopt", "ec_paramgen_curve:P-256", "-days", "10"});
    ASSERT_EQ(cert_util({"install", "--type", "ca", "old", old_root}).status, 0);
    ASSERT_EQ(cert_util({"install", "--type", "ca", "soon", soon}).status, 0);

    EXPECT_EQ(findings(cert_util({"check", "--json"}).out, "findings"),
              (std::set<Finding>{{"expired", "old"}, {"expires-soon", "soon"}}));
    EXPECT_EQ(findings(cert_util({"check", "--json", "--days", "5"}).out, "findings"),
              (std::set<Finding>{{"expired", "old"}}));
    Outcome repair = cert_util({"check", "--repair", "--days", "0"});
    EXPECT_EQ(repair.status, 1);
    EXPECT_NE(repair.out.find("expired  "), std::string::npos) << repair.out;
    EXPECT_EQ(cert_util({"show", "old"}).status, 0);
}

}  // namespace
}  // namespace tooltest
