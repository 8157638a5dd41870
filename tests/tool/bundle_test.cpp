// End to end on the machine's CA bundle: import it all, compare every field
// with the openssl command, refuse a second copy, audit, remove.
#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "key_file_view.h"
#include "tool_support.h"

namespace tooltest {
namespace {

// One test drives the tool through the life of a whole store, and each stage starts from what the
// stage before it left. The output of openssl is the reference: it is gathered per file and keyed
// by PEM text, because the ids are known only once the import has chosen them. The map from file
// to id built during the comparison then feeds both the expected audit findings and the two
// removals, so the comparison has to come first.
constexpr const char kBundle[] = "/usr/share/ca-certificates/mozilla";
// openssl's -checkend counts in seconds, so this is 30 * 86400 = 2592000. It has to match the
// window that `check` applies when it is run without --days.
constexpr int kSecondsIn30Days = 30 * 86400;

// A directory that cannot be opened gives an empty list, which the size assertion in the test
// reports. GLib returns names in no fixed order, so sorting keeps runs comparable.
std::vector<std::string> bundle_files() {
    std::vector<std::string> files;
    if (GDir *dir = g_dir_open(kBundle, 0, nullptr)) {
        // The name belongs to the GDir and may be overwritten by the next read, so it is copied
        // into a string at once.
        while (const char *name = g_dir_read_name(dir))
            if (g_str_has_suffix(name, ".crt")) files.push_back(std::string(kBundle) + "/" + name);
        g_dir_close(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The subjects that `check --json` names, by kind of finding.
std::map<std::string, std::set<std::string>> findings_by_kind(const std::string &json) {
    std::map<std::string, std::set<std::string>> by_kind;
    for (Fields &finding : json_member_objects(json, "findings"))
        by_kind[finding["kind"]].insert(finding["subject"]);
    return by_kind;
}

TEST_F(ToolTest, DebianBundleEndToEnd) {
    REQUIRE_REAL_ROOT();  // the audit expects the key files owned by wsd:cert
    std::vector<std::string> files = bundle_files();
    ASSERT_GE(files.size(), 100u) << "the ca-certificates bundle is not installed in " << kBundle;

    Outcome imported = cert_util({"import", kBundle});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find(std::to_string(files.size()) +
                                " installed, 0 skipped (already installed), 0 failed\n"),
              std::string::npos)
        << imported.out;

    // Every listed certificate against what openssl prints for its file.
    std::map<std::string, std::string> file_of_pem;
    // Keyed by file, while file_of_pem leads back from a certificate to its file. Both are needed
    // to get from a listed row to the values expected of it.
    std::map<std::string, Fields> expected;
    for (const std::string &file : files) {
        Fields fields = openssl_fields(file);
        file_of_pem[fields["pem"]] = file;
        expected[file] = fields;
    }
    std::vector<Fields> rows = json_objects(cert_util({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), files.size());
    std::map<std::string, std::string> id_of_file;
    for (Fields &row : rows) {
        Fields shown = json_fields(cert_util({"show", "--json", row["id"]}).out);
        // Checked with count() first, since operator[] would add an empty entry for an unknown PEM
        // and the loop would go on with no source file.
        ASSERT_TRUE(file_of_pem.count(shown["pem"])) << row["id"] << " is no certificate of the bundle";
        const std::string &source = file_of_pem[shown["pem"]];
        id_of_file[source] = row["id"];
        Fields want = expected[source];
        // Guards the loop below, which would compare little or nothing if the openssl output had
        // not been parsed. With the type added, 25 values are compared; the exact count of 27 for
        // `show` keeps an additional field from going unnoticed.
        ASSERT_EQ(want.size(), 24u) << source;
        want["type"] = "cert";
        for (const auto &[key, value] : want) EXPECT_EQ(shown[key], value) << source << ": " << key;
        EXPECT_EQ(shown.size(), 27u) << source;
        EXPECT_EQ(shown["file"], row["file"]);
        EXPECT_EQ(test::read_file(shown["file"]), want["pem"]) << source;
        EXPECT_EQ(row["s_CN"], want["s_CN"]);
        EXPECT_EQ(row["not_after"], want["not_after"]);
    }
    // Two rows that led to the same file would share a key and leave this map smaller than the
    // list of files.
    ASSERT_EQ(id_of_file.size(), files.size());

    // A second copy under another id is refused and changes nothing.
    std::string before = store_snapshot();
    Outcome again = cert_util({"install", "another id", files.front()});
    EXPECT_EQ(again.status, 8) << again.err;
    EXPECT_EQ(store_snapshot(), before);

    // The audit names exactly the roots that openssl calls expired, and
    // those about to expire.
    std::set<std::string> expired, expiring;
    for (const std::string &file : files) {
        // Expiry is tested first because an expired root fails the 30 day check too. One that
        // ended yesterday goes into expired alone; one with ten days left passes 0, fails 2592000
        // and goes into expiring.
        if (run({"openssl", "x509", "-in", file, "-noout", "-checkend", "0"}).status != 0)
            expired.insert(id_of_file[file]);
        else if (run({"openssl", "x509", "-in", file, "-noout", "-checkend", std::to_string(kSecondsIn30Days)})
                     .status != 0)
            expiring.insert(id_of_file[file]);
    }
    Outcome audit = cert_util({"check", "--json"});
    EXPECT_EQ(audit.status, expired.empty() && expiring.empty() ? 0 : 1);
    std::map<std::string, std::set<std::string>> want_findings;
    // A kind without findings has no key in the parsed map, so an empty set stored here would make
    // the two maps differ.
    if (!expired.empty()) want_findings["expired"] = expired;
    if (!expiring.empty()) want_findings["expires-soon"] = expiring;
    EXPECT_EQ(findings_by_kind(audit.out), want_findings);
    std::printf("bundle: %zu certificates, %zu expired, %zu expiring within 30 days\n", files.size(), expired.size(),
                expiring.size());

    std::vector<std::string> remove = {"remove"};
    remove.insert(remove.end(), expired.begin(), expired.end());
    // `remove` without an id is a usage error, so the command runs only when something has
    // expired.
    if (!expired.empty()) {
        EXPECT_EQ(cert_util(remove).status, 0);
    }
    // The roots about to expire are still installed; a window of 0 days keeps them out of the
    // findings.
    Outcome after = cert_util({"check", "--days", "0"});
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(after.out, "nothing found\n");

    // Removing them all leaves both key files without them and no file.
    remove = {"remove"};
    // The expired roots are already gone, and naming an unknown id would make the exit status
    // nonzero.
    for (const auto &[file, id] : id_of_file)
        if (!expired.count(id)) remove.push_back(id);
    Outcome removed = cert_util(remove);
    EXPECT_EQ(removed.status, 0) << removed.err;
    test::KeyFileView index(cert_util_get_cert_conf_full(), G_KEY_FILE_NONE);
    ASSERT_TRUE(index.loaded());
    EXPECT_TRUE(index.keys(cert_util_get_cert_grp()).empty());
    test::KeyFileView properties(cert_util_get_properties_conf_full(), G_KEY_FILE_NONE);
    ASSERT_TRUE(properties.loaded());
    EXPECT_TRUE(properties.groups().empty());
    EXPECT_TRUE(certificate_files().empty());
    EXPECT_EQ(cert_util({"check", "--days", "0"}).status, 0);
}

}  // namespace
}  // namespace tooltest
