// The audit among the store's other users: what `check` may read, what
// --repair may change or delete, and what it must leave to them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "store_calls.h"
#include "tool_support.h"

namespace tooltest {
namespace {

using namespace std::chrono_literals;

const std::string kCa = "/etc/certs/mgmt/ca/";
const std::string kCertDir = "/etc/certs/mgmt/store/";
const std::string kConfDir = "/etc/certs/mgmt/conf/";
const std::string kTrusted = "/etc/certs/mgmt/trusted/";
const std::string kCrlDir = "/etc/certs/mgmt/crl/";

bool has_finding(const std::vector<Fields> &findings, const std::string &kind, const std::string &subject) {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const Fields &f) { return f.at("kind") == kind && f.at("subject") == subject; });
}

std::string subjects(const std::vector<Fields> &findings) {
    std::string text;
    for (const Fields &f : findings) text += f.at("kind") + " '" + f.at("subject") + "': " + f.at("detail") + "\n";
    return text;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void give_to_store(const std::string &path) {
    ASSERT_EQ(::chown(path.c_str(), test::kWsdUid, test::kCertGid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0) << path;
}

// A file of the store's, written back as it was when the object goes.
class SavedFile {
public:
    explicit SavedFile(std::string path) : path_(std::move(path)), content_(test::read_file(path_)) {
        struct stat st {};
        EXPECT_EQ(::lstat(path_.c_str(), &st), 0) << path_;
        st_ = st;
    }
    ~SavedFile() {
        ::unlink(path_.c_str());
        test::write_file(path_, content_);
        EXPECT_EQ(::chown(path_.c_str(), st_.st_uid, st_.st_gid), 0);
        EXPECT_EQ(::chmod(path_.c_str(), st_.st_mode & 07777), 0);
    }
    SavedFile(const SavedFile &) = delete;
    SavedFile &operator=(const SavedFile &) = delete;
    const std::string &content() const { return content_; }

private:
    std::string path_, content_;
    struct stat st_ {};
};

class AuditTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        REQUIRE_REAL_ROOT();  // the audit expects the key files owned by wsd:cert
        install("alpha", "ca");
        install("beta", "ca");
        install("device", "cert");
    }

    std::string certificate(const std::string &name, const std::string &subject = "") {
        return make_certificate(dir, name, "ec", subject.empty() ? "/CN=" + name : subject,
                                {"-pkeyopt", "ec_paramgen_curve:P-256"});
    }
    // Installs a new certificate under `id` and gives back its file.
    std::string install(const std::string &id, const std::string &type) {
        std::string name = "c" + std::to_string(++made_);
        Outcome installed = cert_util({"install", "--type", type, id, certificate(name)});
        EXPECT_EQ(installed.status, 0) << installed.err;
        return json_fields(cert_util({"show", "--json", id}).out)["file"];
    }

    TempDir dir;
    int made_ = 0;
};

// A key file or a certificate file that is a link, a key file that shares
// its file with another name (a hard link to a file of root's), or a key
// file that does not load, is reported; the repair never changes what a
// link leads to, and no finding shows what the file holds.
TEST_F(AuditTest, LinksAndBrokenKeyFilesAreReportedNeverFollowedNorQuoted) {
    const std::string secret = "/etc/cert-util-test-secret";
    const std::string secret_text = "[Secret]\npassword=hunter2\nthis line is no key\n";
    test::write_file(secret, secret_text);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string alpha_file = json_fields(cert_util({"show", "--json", "alpha"}).out)["file"];
    enum class Plant { link, hard_link, text };  // text: the file holds the secret's text
    struct Case {
        std::string path;
        Plant plant;
        const char *kind;
        std::string subject;  // the path, or the id of the entry whose file it is
    };
    const Case cases[] = {
        {cert_util_get_cert_conf_full(), Plant::link, "not-a-regular-file", cert_util_get_cert_conf_full()},
        {cert_util_get_properties_conf_full(), Plant::link, "not-a-regular-file",
         cert_util_get_properties_conf_full()},
        {alpha_file, Plant::link, "not-a-regular-file", "alpha"},
        {kCa + "stray.pem", Plant::link, "not-a-regular-file", kCa + "stray.pem"},
        {cert_util_get_cert_conf_full(), Plant::hard_link, "hard-link", cert_util_get_cert_conf_full()},
        {cert_util_get_properties_conf_full(), Plant::hard_link, "hard-link", cert_util_get_properties_conf_full()},
        {cert_util_get_cert_conf_full(), Plant::text, "key-file", cert_util_get_cert_conf_full()},
        {cert_util_get_properties_conf_full(), Plant::text, "key-file", cert_util_get_properties_conf_full()},
    };
    for (const Case &c : cases) {
        std::unique_ptr<SavedFile> saved;
        if (test::exists(c.path)) saved = std::make_unique<SavedFile>(c.path);
        if (c.plant == Plant::text) {
            test::write_file(c.path, secret_text);
        } else {
            ::unlink(c.path.c_str());
            ASSERT_EQ(c.plant == Plant::link ? ::symlink(secret.c_str(), c.path.c_str())
                                             : ::link(secret.c_str(), c.path.c_str()),
                      0);
        }

        Outcome repair = cert_util({"check", "--repair", "--json"});
        EXPECT_EQ(repair.status, 1) << c.path;
        std::vector<Fields> found = json_member_objects(repair.out, "findings");
        EXPECT_TRUE(has_finding(found, c.kind, c.subject)) << c.path << "\n" << subjects(found);
        EXPECT_TRUE(json_member_objects(repair.out, "repaired").empty()) << repair.out;
        for (const char *quoted : {"hunter2", "this line"}) {
            EXPECT_EQ(repair.out.find(quoted), std::string::npos) << c.path << "\n" << repair.out;
            EXPECT_EQ(repair.err.find(quoted), std::string::npos) << c.path << "\n" << repair.err;
        }
        test::FileInfo info = test::file_info(secret);
        EXPECT_EQ(info.uid, 0u) << c.path;
        EXPECT_EQ(info.gid, 0u) << c.path;
        EXPECT_EQ(info.mode, 0600u) << c.path;
        EXPECT_EQ(test::read_file(secret), secret_text);
        struct stat st {};
        EXPECT_TRUE(::lstat(c.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) == (c.plant == Plant::link)) << c.path;
        if (!saved) {
            ASSERT_EQ(::unlink(c.path.c_str()), 0);
        }
    }
    EXPECT_EQ(cert_util({"check"}).status, 0);
}

// Only files of exactly the writers' temporary form that no entry names and
// that are older than a minute are removed; installed certificates whose
// names look similar, fresh temporary files and operators' copies stay.
TEST_F(AuditTest, RepairRemovesOnlyOldTemporaryFilesThatNoEntryNames) {
    const std::string similar[] = {
        install("certificates.conf.ab", "cert"),  // shares the index's folder
        install("a.pem.xy", "ca"),
        install("properties.conf.Ab12Cd", "trusted"),
    };
    Outcome imported = cert_util({"import", "--type", "trusted", certificate("www", "/CN=www.pem.io")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string www = json_fields(cert_util({"show", "--json", "www.pem.io"}).out)["file"];
    // An entry may name a file of the writer's form.
    const std::string named = kCertDir + "certificates.conf.Qw12Er";
    const std::string device_file = json_fields(cert_util({"show", "--json", "device"}).out)["file"];
    ASSERT_EQ(::rename(device_file.c_str(), named.c_str()), 0);
    ASSERT_EQ(cert_util_add_cert_to_cnf("device", "certificates.conf.Qw12Er"), 0);

    const std::string leftovers[] = {
        kConfDir + "properties.conf.Ab12Cd",
        kCertDir + "certificates.conf.Xy34Zw",
        kTrusted + ".cert-util.Qq11Rr",
        kCrlDir + ".cert-util.Zz99Yy",
    };
    const std::string kept_files[] = {
        kCertDir + "certificates.conf.bak-01",  // not six characters of the alphabet
        kConfDir + "properties.conf.Ab12Cd.bak",
        kCa + "a.pem.bak-01",
        kCa + "alpha.pem.Qq11Rr",  // not the tool's form
        kTrusted + ".cert-util.Qq11R",
        kCrlDir + "crl.pem.Ab12Cd",
    };
    const std::string fresh = kConfDir + "properties.conf.Fr35hX";
    for (const std::string &path : leftovers) test::write_file(path, "half");
    for (const std::string &path : kept_files) test::write_file(path, "copy");
    test::write_file(fresh, "half");
    for (const std::string &path : leftovers) backdate(path, 120);
    for (const std::string &path : kept_files) backdate(path, 120);
    for (const std::string &path : similar) backdate(path, 120);
    backdate(www, 120);
    backdate(named, 120);

    std::vector<Fields> found = json_member_objects(cert_util({"check", "--json"}).out, "findings");
    EXPECT_FALSE(has_finding(found, "leftover", fresh)) << "a write in progress\n" << subjects(found);

    Outcome repair = cert_util({"check", "--repair", "--json"});
    std::vector<Fields> repaired = json_member_objects(repair.out, "repaired");
    EXPECT_EQ(repaired.size(), std::size(leftovers)) << subjects(repaired);
    for (const std::string &path : leftovers) {
        EXPECT_TRUE(has_finding(repaired, "leftover", path)) << path << "\n" << subjects(repaired);
        EXPECT_FALSE(test::exists(path)) << path;
    }
    for (const std::string &path : similar) EXPECT_TRUE(test::exists(path)) << path;
    for (const std::string &path : kept_files) EXPECT_TRUE(test::exists(path)) << path;
    for (const std::string &path : {www, named, fresh}) EXPECT_TRUE(test::exists(path)) << path;
    EXPECT_EQ(cert_util({"export", "device"}).out, test::read_file(named));
}

// Repairs of entries and records are each reported once, only when done,
// and leave both key files with their owner and mode; under fatal warnings
// too, which end the process at any warning that the repair did not expect.
TEST_F(AuditTest, RepairOfEntriesAndRecordsIsReportedOnceAndKeepsTheKeyFilesOwners) {
    struct Case {
        const char *kind;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"entry-without-record", [] { ASSERT_EQ(cert_util_add_cert_to_cnf("ghost", "ghost.pem"), 0); }},
        {"record-without-entry", [] { ASSERT_EQ(test::store_record("ghost", "77"), 0); }},
        // What a repair leaves that is stopped inside its removal of an orphan record.
        {"unfinished-removal",
         [] {
             ASSERT_EQ(test::store_record("ghost", "77"), 0);
             ASSERT_EQ(cert_util_add_cert_to_cnf("ghost", ""), 0);
         }},
    };
    for (const Case &c : cases) {
        c.spoil();
        Outcome repair = run({"env", "G_DEBUG=fatal-warnings", CERT_UTIL_BINARY, "check", "--repair", "--json"});
        EXPECT_EQ(repair.status, 0) << c.kind << "\n" << repair.out << repair.err;
        std::vector<Fields> repaired = json_member_objects(repair.out, "repaired");
        ASSERT_EQ(repaired.size(), 1u) << c.kind << "\n" << subjects(repaired);
        EXPECT_EQ(repaired[0]["kind"], c.kind);
        EXPECT_EQ(repaired[0]["subject"], "ghost");
        EXPECT_EQ(cert_util({"show", "ghost"}).status, 3) << c.kind;
        EXPECT_TRUE(test::stored_ids("ghost").empty()) << c.kind;
        for (const char *key_file : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
            test::FileInfo info = test::file_info(key_file);
            EXPECT_EQ(info.uid, test::kWsdUid) << c.kind << " " << key_file;
            EXPECT_EQ(info.gid, test::kCertGid) << c.kind << " " << key_file;
            EXPECT_EQ(info.mode, 0660u) << c.kind << " " << key_file;
        }
    }
}

// When the properties store cannot be replaced (a full file system; here a
// mount on it, which no file can be renamed over), the removal of an orphan
// record fails after the index was rewritten: the index gets its owner and
// mode back, and nothing is reported repaired that is still there.
TEST_F(AuditTest, FailedRepairGivesTheIndexBackAndClaimsNothing) {
    ASSERT_EQ(test::store_record("ghost", "77"), 0);
    BindMount pinned(cert_util_get_properties_conf_full(), false);

    Outcome repair = cert_util({"check", "--repair", "--json"});
    EXPECT_EQ(repair.status, 1);
    std::vector<Fields> repaired = json_member_objects(repair.out, "repaired");
    EXPECT_TRUE(repaired.empty()) << subjects(repaired);
    std::vector<Fields> found = json_member_objects(repair.out, "findings");
    EXPECT_TRUE(has_finding(found, "record-without-entry", "ghost")) << subjects(found);
    EXPECT_FALSE(has_finding(found, "key-file", cert_util_get_cert_conf_full())) << subjects(found);
    test::FileInfo index = test::file_info(cert_util_get_cert_conf_full());
    EXPECT_EQ(index.uid, test::kWsdUid);
    EXPECT_EQ(index.gid, test::kCertGid);
    EXPECT_EQ(index.mode, 0660u);
}

// Without the store's accounts a key file's owner cannot be mended: it stays
// reported, naming the missing account, and is never claimed repaired.
TEST_F(AuditTest, OwnershipWithoutTheAccountsIsNotClaimedAsRepaired) {
    struct Case {
        const char *account_file;
        const char *line;
        const char *missing;
        uid_t uid;
        gid_t gid;
    };
    const Case cases[] = {
        {"/etc/passwd", "wsd:", "wsd", 0, test::kCertGid},
        {"/etc/group", "cert:", "cert", test::kWsdUid, 0},
    };
    const std::string index = cert_util_get_cert_conf_full();
    for (const Case &c : cases) {
        SavedFile accounts(c.account_file);
        std::string without;
        for (const std::string &line : lines_of(accounts.content()))
            if (line.rfind(c.line, 0) != 0) without += line + "\n";
        test::write_file(c.account_file, without);
        ASSERT_EQ(::chown(index.c_str(), c.uid, c.gid), 0);

        Outcome repair = cert_util({"check", "--repair", "--json"});
        EXPECT_EQ(repair.status, 1) << c.missing;
        std::vector<Fields> repaired = json_member_objects(repair.out, "repaired");
        EXPECT_FALSE(has_finding(repaired, "key-file", index)) << c.missing << "\n" << subjects(repaired);
        std::vector<Fields> found = json_member_objects(repair.out, "findings");
        auto owner = std::find_if(found.begin(), found.end(), [&](const Fields &f) {
            return f.at("kind") == "key-file" && f.at("subject") == index;
        });
        ASSERT_NE(owner, found.end()) << c.missing << "\n" << subjects(found);
        EXPECT_NE(owner->at("detail").find("'" + std::string(c.missing) + "'"), std::string::npos)
            << owner->at("detail");
        give_to_store(index);
    }
}

// One record that does not read, or one index key that is the stored form
// of no id, is reported on its own: `check` audits the rest, `list` shows it.
TEST_F(AuditTest, OneBadEntryOrRecordLeavesTheRestAuditedAndListed) {
    struct Case {
        const char *what;
        std::string key_file;
        std::function<std::string(const std::string &)> spoil;  // the store file's text, spoilt
        const char *kind;
        const char *subject;
        std::set<std::string> listed;
    };
    const Case cases[] = {
        {"a record without not_after",
         cert_util_get_properties_conf_full(),
         [](const std::string &text) {
             std::size_t at = text.find("not_after=");
             return text.substr(0, at) + text.substr(text.find('\n', at) + 1);
         },
         "bad-record",
         "alpha",
         {"beta", "device"}},
        {"a foreign index key",
         cert_util_get_cert_conf_full(),
         [](const std::string &text) {
             std::size_t at = text.find("[Certificates]\n") + 15;
             return text.substr(0, at) + "%zz=foreign.pem\n" + text.substr(at);
         },
         "bad-entry",
         "%zz",
         {"alpha", "beta", "device"}},
    };
    // A fault elsewhere, which an audit of the rest finds.
    const std::string stray = kCa + "stray.pem";
    test::write_file(stray, test::read_file(dir / "c1.pem"));
    for (const Case &c : cases) {
        SavedFile saved(c.key_file);
        test::write_file(c.key_file, c.spoil(saved.content()));

        Outcome audit = cert_util({"check", "--json"});
        EXPECT_EQ(audit.status, 1) << c.what;
        std::vector<Fields> found = json_member_objects(audit.out, "findings");
        EXPECT_TRUE(has_finding(found, c.kind, c.subject)) << c.what << "\n" << subjects(found);
        EXPECT_TRUE(has_finding(found, "orphan-file", stray)) << c.what << "\n" << subjects(found);
        EXPECT_FALSE(has_finding(found, "key-file", c.key_file)) << c.what << "\n" << subjects(found);

        Outcome list = cert_util({"list", "--json"});
        EXPECT_EQ(list.status, 1) << c.what;
        std::set<std::string> listed;
        for (Fields &row : json_objects(list.out)) listed.insert(row["id"]);
        EXPECT_EQ(listed, c.listed) << c.what << "\n" << list.err;
        EXPECT_NE(list.err.find(c.subject), std::string::npos) << c.what << "\n" << list.err;
    }
}

// A program that adds and removes certificates through the library, file,
// entry and record in turn, loses nothing to repairs that run meanwhile.
TEST_F(AuditTest, RepairBesideALibraryWriterLosesNothing) {
    struct Written {
        std::string id, file, name;
        std::array<std::string, cert_util::kRecordSize> values;
    };
    std::vector<Written> written;
    for (const char *id : {"w0", "w1", "w2"}) {
        install(id, "ca");
        Fields shown = json_fields(cert_util({"show", "--json", id}).out);
        Written w{id, shown["file"], shown["file"].substr(shown["file"].rfind('/') + 1), {}};
        for (std::size_t k = 0; k < cert_util::kRecordSize; ++k) w.values[k] = shown[cert_util::kRecordKeys[k]];
        written.push_back(w);
        ASSERT_EQ(cert_util({"remove", id}).status, 0);
    }
    // A real orphan, which only a quiet store lets the repair see as one.
    ASSERT_EQ(test::store_record("ghost", "77"), 0);

    std::vector<std::string> lost;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        auto until = std::chrono::steady_clock::now() + 6s;
        while (std::chrono::steady_clock::now() < until) {
            // A service does other work between its steps.
            auto step = [] { std::this_thread::sleep_for(5ms); };
            for (const Written &w : written) {
                test::write_file(w.file, w.values[cert_util::kPem]);
                step();
                if (cert_util_add_cert_to_cnf(w.id.c_str(), w.name.c_str()) != 0)
                    lost.push_back("entry of " + w.id + ": " + cert_util_error_msg());
                step();
                cert_util::RecordValues values{};
                for (std::size_t k = 0; k < values.size(); ++k) values[k] = w.values[k].c_str();
                if (cert_util::set_properties(w.id.c_str(), values) != 0)
                    lost.push_back("record of " + w.id + ": " + cert_util_error_msg());
                step();
            }
            for (const Written &w : written) {
                if (cert_util_remove_cert_from_cnf(w.id.c_str()) != 0)
                    lost.push_back("removal of " + w.id + ": " + cert_util_error_msg());
                step();
                if (::unlink(w.file.c_str()) != 0) lost.push_back("file of " + w.id + " gone");
                step();
            }
        }
        done = true;
    });
    std::vector<Outcome> repairs;
    while (!done) repairs.push_back(cert_util({"check", "--repair", "--json"}));
    writer.join();

    EXPECT_TRUE(lost.empty()) << lost.size() << " losses, the first: " << lost.front();
    std::set<std::string> writers;
    for (const Written &w : written) writers.insert({w.id, w.file});
    for (const Outcome &repair : repairs)
        for (const Fields &f : json_member_objects(repair.out, "repaired"))
            EXPECT_FALSE(writers.count(f.at("subject"))) << subjects({f});
    // Once the store is quiet, the orphan goes (perhaps already with the
    // last repair, which may have looked after the writer ended).
    Outcome quiet = cert_util({"check", "--repair", "--json"});
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_TRUE(test::stored_ids("ghost").empty());
}

}  // namespace
}  // namespace tooltest
