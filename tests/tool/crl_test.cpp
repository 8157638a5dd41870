// Revocation lists: which ones are taken, how the file of lists changes,
// and what verify, check and remove make of them.
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "cert_util.h"

#include "tool_support.h"
#include "trust_publishing.h"

namespace tooltest {
namespace {

// What `openssl ca -gencrl` is asked for.
struct ListSpec {
    // The list revokes these in order, one `openssl ca -revoke` run for each, before it is
    // generated.
    std::vector<std::string> revoked;  // certificate files
    std::string number;                // the CRL number in hex; a list without one when empty
    // Both default times are fixed, not taken from the clock, so tests can compare a listing with
    // literal text such as 2026-01-01T00:00:00Z. A list is out of date only where a test passes an
    // earlier next update.
    std::string last_update = "20260101000000Z";
    std::string next_update = "20450101000000Z";
    std::string extensions;  // more lines of the list's extension section

    // The setters return the object itself so that a spec can be built inside a call. On a
    // temporary that reference lasts until the end of the full expression, so pass the result on
    // or copy it there, and do not keep it as a reference.
    ListSpec &revoking(const std::string &certificate) {
        revoked.push_back(certificate);
        return *this;
    }
    ListSpec &numbered(const std::string &hex) {
        number = hex;
        return *this;
    }
    // Leaving out `next` sets the next update back to the default; it does not keep a value from
    // an earlier call.
    ListSpec &updated(const std::string &last, const std::string &next = "20450101000000Z") {
        last_update = last;
        next_update = next;
        return *this;
    }
    // Each line gets its own newline, so several calls add up to a well-formed section.
    ListSpec &with_extension(const std::string &line) {
        extensions += line + "\n";
        return *this;
    }
};

// Makes a revocation list NAME.crl issued by the certificate `issuer` (its
// key beside it as NAME.key), with a database of its own.
std::string make_list(const TempDir &dir, const std::string &name, const std::string &issuer, const ListSpec &spec) {
    // All working files take their paths from `name`, so two lists in one folder need different
    // names: a second use would overwrite the configuration, the index and the list of the first.
    std::string base = dir / name, config = base + ".cnf", path = base + ".crl";
    std::string text = "[ca]\ndefault_ca = d\n[d]\ndatabase = " + base + ".index\ndefault_md = sha256\n";
    // openssl writes a CRL number only when the configuration names a number file, so an empty
    // number leaves out both the setting and the file. That is how the tests get lists that can be
    // compared by last update alone.
    if (!spec.number.empty()) {
        text += "crlnumber = " + base + ".number\n";
        test::write_file(base + ".number", spec.number + "\n");
    }
    // The section has to come last in the text, because every line after its heading belongs to
    // it.
    if (!spec.extensions.empty()) text += "crl_extensions = list_ext\n[list_ext]\n" + spec.extensions;
    test::write_file(config, text);
    // `openssl ca` wants its database to exist. Starting from an empty one, the list holds just
    // the certificates revoked below, even when the same issuer has made other lists.
    test::write_file(base + ".index", "");
    // Cuts the last four characters, so the issuer's path has to end in an extension of that
    // length: root.pem gives root.key.
    std::string key = issuer.substr(0, issuer.size() - 4) + ".key";
    // Has to run before the list is generated: each run records its certificate as revoked in the
    // index, and -gencrl copies the entries from there. A certificate the index does not know yet
    // is added to it, so the empty index is enough.
    for (const std::string &revoked : spec.revoked)
        openssl({"ca", "-config", config, "-cert", issuer, "-keyfile", key, "-revoke", revoked});
    // Both times are passed explicitly, so no default validity has to be configured.
    openssl({"ca", "-gencrl", "-config", config, "-cert", issuer, "-keyfile", key, "-crl_lastupdate",
             spec.last_update, "-crl_nextupdate", spec.next_update, "-out", path});
    return path;
}

// The time `days` from now, as openssl takes it.
std::string in_days(int days) {
    // Taken in UTC because the format below ends in a literal Z. Adding days returns a new object,
    // so both have to be released, and the text is freed once it has been copied.
    GDateTime *now = g_date_time_new_now_utc();
    GDateTime *then = g_date_time_add_days(now, days);
    gchar *text = g_date_time_format(then, "%Y%m%d%H%M%SZ");
    std::string out = text;
    g_free(text);
    g_date_time_unref(then);
    g_date_time_unref(now);
    return out;
}

// With no -outform openssl writes PEM, so this gives the text expected for a DER list once it is
// stored.
std::string pem_of_der_list(const std::string &der) { return openssl({"crl", "-inform", "DER", "-in", der}); }

// The listing's values for each list, in order.
std::vector<Fields> listed() {
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void. After a failure
    // the output is still parsed and the test goes on.
    Outcome outcome = cert_util({"crl", "list", "--json"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return json_objects(outcome.out);
}

// Shows which certificate each list is attributed to, in the order of the listing.
std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (Fields &list : listed()) ids.push_back(list["id"]);
    return ids;
}

// Asks the library for the path, so the tests look at the same file as the code they test.
std::string list_file() { return cert_util_get_global_crl_path(); }

// The names in a folder, through a link to it.
std::set<std::string> names_of(const std::string &folder) {
    // A folder that cannot be opened gives an empty set, the same as an empty folder. GLib leaves
    // out "." and ".." and owns each name it returns, so the names are copied before the listing
    // is closed.
    std::set<std::string> names;
    if (GDir *listing = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(listing)) names.insert(name);
        g_dir_close(listing);
    }
    return names;
}

// Lets a test see whether a file was replaced by a new one even when the contents are equal. Gives
// 0 when the path cannot be read.
ino_t inode_of(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Gives each test two separate CAs, root and other, and a leaf issued by root. They are only files
// at first: each test installs what it needs, since what the store holds decides which lists it
// takes.
class CrlTest : public ToolTest {
protected:
    // The base class goes first, before this fixture adds its own files. Each CA is given its own
    // output file as issuer; the leaf comes after root because it is signed with root's files.
    void SetUp() override {
        ToolTest::SetUp();
        root = sign_certificate(dir, "root", "/CN=Test Root", dir / "root.pem", "20250101000000Z", "20450101000000Z",
                                true);
        other = sign_certificate(dir, "other", "/CN=Other CA", dir / "other.pem", "20250101000000Z",
                                 "20450101000000Z", true);
        leaf = sign_certificate(dir, "leaf", "/CN=leaf.example", root, "20260101000000Z", "20300101000000Z");
    }
    // A fatal assertion in here ends only this helper, not the test that called it, which then
    // goes on and fails at its later steps.
    void install_cas() {
        ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
        ASSERT_EQ(cert_util({"install", "--type", "ca", "other", other}).status, 0);
    }
    TempDir dir;
    // Paths of the certificate files inside `dir`. make_list expects the key of an issuer beside
    // its certificate.
    std::string root, other, leaf;
};

TEST_F(CrlTest, InstallsPemAndDerListsOneForEachIssuer) {
    REQUIRE_REAL_ROOT();  // the file goes to wsd:cert
    install_cas();
    std::string root_list = make_list(dir, "root-list", root, ListSpec().revoking(leaf).numbered("02"));
    std::string other_der = dir / "other-list.der";
    // The list is made as PEM and then converted, so one command below gets a file of each
    // encoding.
    openssl({"crl", "-in", make_list(dir, "other-list", other, ListSpec()), "-outform", "DER", "-out", other_der});

    Outcome outcome = cert_util({"crl", "install", root_list, other_der});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // A list with a CRL number is reported by that number, without the leading zero of "02"; one
    // without a number is reported by its last update.
    EXPECT_EQ(outcome.out,
              "installed the revocation list of 'root' (CRL number 2)\n"
              "installed the revocation list of 'other' (last update 2026-01-01T00:00:00Z)\n");
    std::vector<Fields> lists = listed();
    // The id is the one the issuing CA was installed under, not something from the list itself. A
    // missing CRL number shows as an empty value, and the lists stand in the order they were
    // given.
    EXPECT_EQ(lists, (std::vector<Fields>{{{"issuer", "CN = Test Root"},
                                           {"id", "root"},
                                           {"last_update", "2026-01-01T00:00:00Z"},
                                           {"next_update", "2045-01-01T00:00:00Z"},
                                           {"crl_number", "2"},
                                           {"revoked", "1"}},
                                          {{"issuer", "CN = Other CA"},
                                           {"id", "other"},
                                           {"last_update", "2026-01-01T00:00:00Z"},
                                           {"next_update", "2045-01-01T00:00:00Z"},
                                           {"crl_number", ""},
                                           {"revoked", "0"}}}));
    // The file is the PEM texts one after the other. The DER list has to come out as exactly the
    // text openssl would write for it, so the encoding of the input leaves no trace.
    EXPECT_EQ(test::read_file(list_file()), test::read_file(root_list) + pem_of_der_list(other_der));
    // Owner and group are set by the tool, which is why the test needs real root. The mode lets
    // everyone read the lists and only the owner write them.
    test::FileInfo info = test::file_info(list_file());
    EXPECT_EQ(info.uid, cert_util_uid_wsd());
    EXPECT_EQ(info.gid, cert_util_gid_cert());
    EXPECT_EQ(info.mode, 0644u);
}

TEST_F(CrlTest, RefusesWhatNoAnchorOfTheStoreIssued) {
    std::string outside = sign_certificate(dir, "outside", "/CN=Outside CA", dir / "outside.pem", "20250101000000Z",
                                           "20450101000000Z", true);
    // The name of an installed CA, but a key of its own.
    std::string twin = sign_certificate(dir, "twin", "/CN=Test Root", dir / "twin.pem", "20250101000000Z",
                                        "20450101000000Z", true);
    std::string plain = sign_certificate(dir, "plain", "/CN=Plain", dir / "plain.pem", "20250101000000Z",
                                         "20450101000000Z", true);
    // Allowed to sign certificates but not lists, so the key and the name match and only the key
    // usage stands against its list.
    std::string no_crl_sign = make_certificate(dir, "no-crl-sign", "ec", "/CN=No CRL Sign",
                                               {"-pkeyopt", "ec_paramgen_curve:P-256", "-addext",
                                                "keyUsage=critical,keyCertSign"});
    // outside and twin are deliberately left out of the store. plain is installed but not as an
    // anchor, so being present is shown not to be enough.
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    ASSERT_EQ(cert_util({"install", "plain", plain}).status, 0);  // type cert: no anchor
    ASSERT_EQ(cert_util({"install", "--type", "ca", "no-crl-sign", no_crl_sign}).status, 0);

    struct Case {
        const char *name;
        std::string file;
        const char *message;
    };
    // Shared by the first three cases: an unknown issuer, a wrong key and a wrong type all count
    // as no issuer. The twin shows that the name alone does not match; the key has to fit as well.
    const char *no_issuer = "no ca or trusted certificate of the store issued it";
    const Case cases[] = {
        {"a CA outside the store", make_list(dir, "outside-list", outside, ListSpec()), no_issuer},
        {"an installed CA's name, another key", make_list(dir, "twin-list", twin, ListSpec()), no_issuer},
        {"a certificate of type cert", make_list(dir, "plain-list", plain, ListSpec()), no_issuer},
        {"a CA without cRLSign", make_list(dir, "no-crl-sign-list", no_crl_sign, ListSpec()), "leaves out cRLSign"},
        {"a delta list",
         make_list(dir, "delta", root,
                   ListSpec().numbered("05").with_extension("2.5.29.27 = critical,DER:02:01:01")),
         "delta revocation list"},
        {"a certificate", root, "no revocation list in the PEM text"},
    };
    // Taken after the installs, so that the comparison in the loop covers only what the refused
    // commands do. A refusal has to leave the whole store as it was, not just the file of lists.
    std::string before = store_snapshot();
    for (const Case &c : cases) {
        Outcome outcome = cert_util({"crl", "install", c.file});
        EXPECT_EQ(outcome.status, 2) << c.name << ": " << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
        EXPECT_EQ(store_snapshot(), before) << c.name;
    }
}

TEST_F(CrlTest, RefusesARollback) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    struct Case {
        const char *name;
        // `installed` goes in first and has to be accepted; `older` is then tried against it and
        // has to be refused.
        ListSpec installed, older;
        const char *message;
    };
    // In the first case number 1 loses to 2 although its list is dated June and the installed one
    // January. In the third only one list has a number, so the dates decide, March against June,
    // yet the message still names the installed list by its number 7.
    const Case cases[] = {
        // The number decides even against a later last update.
        {"by CRL number", ListSpec().numbered("02"), ListSpec().numbered("01").updated("20260601000000Z"),
         "its CRL number 1 is older than the installed list's CRL number 2"},
        {"by last update", ListSpec().updated("20260601000000Z"), ListSpec().updated("20260301000000Z"),
         "its last update 2026-03-01T00:00:00Z is older than the installed list's last update "
         "2026-06-01T00:00:00Z"},
        {"by last update where one has no number", ListSpec().numbered("07").updated("20260601000000Z"),
         ListSpec().updated("20260301000000Z"),
         "its last update 2026-03-01T00:00:00Z is older than the installed list's CRL number 7"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Gives each round file names of its own, such as case0-installed and case0-older, so no
        // list is built over the files of another.
        std::string prefix = "case" + std::to_string(n++);
        ASSERT_EQ(cert_util({"crl", "install", make_list(dir, prefix + "-installed", root, c.installed)}).status, 0)
            << c.name;
        std::string before = store_snapshot();
        Outcome outcome = cert_util({"crl", "install", make_list(dir, prefix + "-older", root, c.older)});
        EXPECT_EQ(outcome.status, 2) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("as a rollback: " + std::string(c.message)), std::string::npos)
            << c.name << ": " << outcome.err;
        EXPECT_EQ(store_snapshot(), before) << c.name;
        // Clears the list so that the next case's first install has nothing to be compared with
        // and cannot itself be taken for a rollback.
        ASSERT_EQ(cert_util({"crl", "remove", "root"}).status, 0) << c.name;
    }
}

TEST_F(CrlTest, ReplacingOneIssuersListKeepsTheOthers) {
    install_cas();
    std::string root_first = make_list(dir, "root-first", root, ListSpec().numbered("01"));
    std::string other_list = make_list(dir, "other-list", other, ListSpec().numbered("07"));
    ASSERT_EQ(cert_util({"crl", "install", root_first, other_list}).status, 0);
    std::string root_second = make_list(dir, "root-second", root, ListSpec().revoking(leaf).numbered("02"));

    Outcome outcome = cert_util({"crl", "install", root_second});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "replaced the revocation list of 'root' (CRL number 1) by CRL number 2\n");
    // The new list takes the place of the old one, ahead of the other issuer's, whose text stays
    // byte for byte the same.
    EXPECT_EQ(test::read_file(list_file()), test::read_file(root_second) + test::read_file(other_list));

    // The same list again changes nothing: the file is not even written.
    ino_t written = inode_of(list_file());
    // Equal numbers are no rollback: the command succeeds and says so. Comparing contents could
    // not show that the write was skipped, so the inode is compared instead.
    outcome = cert_util({"crl", "install", root_second});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "the revocation list of 'root' is installed already (CRL number 2)\n");
    EXPECT_EQ(inode_of(list_file()), written);
}

TEST_F(CrlTest, VerifyChecksEveryCertificateBelowTheAnchor) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    // Never installed in this part of the test; it reaches the tool only through the chain file,
    // so the path is below, intermediate, root.
    std::string intermediate = sign_certificate(dir, "intermediate", "/CN=Test Intermediate", root,
                                                "20250101000000Z", "20400101000000Z", true);
    std::string below = sign_certificate(dir, "below", "/CN=below.example", intermediate, "20260101000000Z",
                                         "20300101000000Z");
    // The certificate to verify comes first, then the one that issued it.
    std::string chain = dir / "chain.pem";
    test::write_file(chain, test::read_file(below) + test::read_file(intermediate));

    struct Case {
        const char *name;
        // The only list installed in a round, so it covers what root issued: the leaf and the
        // intermediate, but not the certificate below the intermediate.
        ListSpec list;  // root's
        std::string target;
        std::vector<std::string> options;
        int status;
        const char *last_line;
    };
    // The third and fourth cases use the same chain and differ in the option: the certificate
    // below the intermediate has no list to be checked against, which is accepted by default and
    // fails with --require-crl. An expired list, by contrast, fails the check even without the
    // option.
    const Case cases[] = {
        {"the leaf revoked",
         ListSpec().revoking(leaf).numbered("01"),
         leaf,
         {},
         1,
         "not verified: certificate revoked"},
        {"the intermediate revoked",
         ListSpec().revoking(intermediate).numbered("02"),
         chain,
         {},
         1,
         "not verified: certificate revoked"},
        // The intermediate's issuer has a list; the leaf's has none.
        {"another certificate revoked", ListSpec().revoking(leaf).numbered("03"), chain, {}, 0, "verified"},
        {"no list for the intermediate, required",
         ListSpec().numbered("04"),
         chain,
         {"--require-crl"},
         1,
         "not verified: unable to get certificate CRL"},
        // The anchor at the top of the chain needs no list of its own issuer.
        {"every issuer with a list, required", ListSpec().numbered("05"), leaf, {"--require-crl"}, 0, "verified"},
        {"an expired list",
         ListSpec().numbered("06").updated("20250101000000Z", "20250201000000Z"),
         leaf,
         {},
         1,
         "not verified: CRL has expired"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string list = make_list(dir, "list" + std::to_string(n++), root, c.list);
        // The expired list has to install as well: its dates are judged when verifying, not when
        // installing.
        ASSERT_EQ(cert_util({"crl", "install", list}).status, 0) << c.name;
        std::vector<std::string> args = {"verify", c.target};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome outcome = cert_util(args);
        EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.out << outcome.err;
        // The newline matters: "verified" with a line end after it cannot match a line such as
        // "not verified: certificate revoked", where a colon follows.
        EXPECT_NE(outcome.out.find(std::string(c.last_line) + "\n"), std::string::npos)
            << c.name << ": " << outcome.out;
        // Each case starts without a list, and so does the check after the loop, which relies on
        // there being none left.
        ASSERT_EQ(cert_util({"crl", "remove", "root"}).status, 0) << c.name;
    }

    // Even the leaf directly below the anchor fails when its issuer has no list and one is
    // required.
    Outcome without_lists = cert_util({"verify", leaf, "--require-crl"});
    EXPECT_EQ(without_lists.status, 1);
    EXPECT_NE(without_lists.out.find("not verified: unable to get certificate CRL"), std::string::npos)
        << without_lists.out;

    // A chain that ends at a trusted intermediate: its own issuer is no
    // issuer of the chain, and needs no list.
    ASSERT_EQ(cert_util({"remove", "root"}).status, 0);
    // Root has to be gone first, so that the chain can only end at the intermediate.
    ASSERT_EQ(cert_util({"install", "--type", "trusted", "intermediate", intermediate}).status, 0);
    ASSERT_EQ(cert_util({"crl", "install", make_list(dir, "intermediate-list", intermediate, ListSpec())}).status,
              0);
    Outcome partial = cert_util({"verify", below, "--require-crl"});
    EXPECT_EQ(partial.status, 0) << partial.out << partial.err;
    // The two numbered lines show that the chain stops at the intermediate, with no third line for
    // root.
    EXPECT_EQ(partial.out, "0: CN = below.example\n1: CN = Test Intermediate\nverified\n");
}

TEST_F(CrlTest, CheckReportsListsAndTheCertificatesTheyRevoke) {
    REQUIRE_REAL_ROOT();  // the audit expects the key files owned by wsd:cert
    install_cas();
    // The leaf goes in as an ordinary certificate under the id "device", so the audit has
    // something in the store that root's list revokes.
    ASSERT_EQ(cert_util({"install", "device", leaf}).status, 0);
    std::string outside = sign_certificate(dir, "outside", "/CN=Outside CA", dir / "outside.pem", "20250101000000Z",
                                           "20450101000000Z", true);
    // Counted from today, because a fixed date would sooner or later change from expiring soon to
    // expired.
    std::string soon = make_list(dir, "root-list", root,
                                 ListSpec().revoking(leaf).numbered("01").updated("20260101000000Z", in_days(10)));
    // Its whole validity, January to February 2025, lies in the past. Installing it still
    // succeeds; it is the audit that reports it.
    std::string expired = make_list(dir, "other-list", other,
                                    ListSpec().numbered("01").updated("20250101000000Z", "20250201000000Z"));
    ASSERT_EQ(cert_util({"crl", "install", soon, expired}).status, 0);
    // A list whose issuer left the store by another way than 'cert-util remove'.
    test::write_file(list_file(), test::read_file(list_file()) +
                                      test::read_file(make_list(dir, "outside-list", outside, ListSpec())));

    Outcome outcome = cert_util({"check", "--json"});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // A set, so the order of the findings does not matter. The comparison is still exact: one more
    // kind or subject fails the test just as a missing one does.
    std::set<std::pair<std::string, std::string>> found;
    for (Fields &finding : json_member_objects(outcome.out, "findings"))
        found.emplace(finding["kind"], finding["subject"]);
    // Root's list leads to two findings, one for the certificate it revokes and one for its date.
    // A list without an issuer in the store has no id to go by, so its subject is the issuer's
    // name.
    EXPECT_EQ(found, (std::set<std::pair<std::string, std::string>>{{"revoked", "device"},
                                                                    {"crl-expires-soon", "root"},
                                                                    {"crl-expired", "other"},
                                                                    {"crl-without-issuer", "CN = Outside CA"}}));

    // The text form has to say which list revokes the certificate, not only that it is revoked.
    Outcome text = cert_util({"check"});
    EXPECT_NE(text.out.find("by the list of 'root'"), std::string::npos) << text.out;
}

TEST_F(CrlTest, RemovingACaTakesItsListAlong) {
    install_cas();
    // The same CA again: its name and key, another serial.
    std::string again = dir / "again.pem";
    // Reusing root.key and the subject makes a second certificate that can vouch for every list
    // root has signed. The serial only tells the two certificates apart.
    openssl({"req", "-x509", "-new", "-key", dir / "root.key", "-subj", "/CN=Test Root", "-set_serial", "99",
             "-days", "365", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign", "-out", again});
    // Installed as type trusted, so the test also shows that an anchor of either type can hold on
    // to the list.
    ASSERT_EQ(cert_util({"install", "--type", "trusted", "root again", again}).status, 0);
    ASSERT_EQ(cert_util({"crl", "install", make_list(dir, "root-list", root, ListSpec()),
                         make_list(dir, "other-list", other, ListSpec())})
                  .status,
              0);

    // No other certificate in the store has this name and key, so its list would be left without
    // an issuer and is removed in the same command.
    Outcome outcome = cert_util({"remove", "other"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "removed 'other': /etc/certs/mgmt/ca/other.pem\nremoved the revocation list of 'other'\n");
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"root"});

    // "root again" still issues the list.
    outcome = cert_util({"remove", "root"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "removed 'root': /etc/certs/mgmt/ca/root.pem\n");
    // The list itself has not changed, but its id has: it follows whichever issuer is left in the
    // store.
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"root again"});

    outcome = cert_util({"crl", "remove", "root again"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "removed the revocation list of 'root again'\n");
    EXPECT_TRUE(listed().empty());
    // Removing the last list leaves an empty file in place; the file is not deleted.
    EXPECT_EQ(test::read_file(list_file()), "");

    struct Case {
        const char *id;
        int status;
        const char *message;
    };
    // The exit status tells the two apart: 1 for an id that exists but has no list, 3 for an id
    // the store does not have.
    const Case cases[] = {
        {"root again", 1, "'root again' has issued no installed revocation list"},
        {"nobody", 3, "cannot remove the revocation list of 'nobody': no such id"},
    };
    for (const Case &c : cases) {
        Outcome refused = cert_util({"crl", "remove", c.id});
        EXPECT_EQ(refused.status, c.status) << c.id;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.id << ": " << refused.err;
    }
}

// A DER element: the tag byte, the length, the contents.
std::string der_element(unsigned char tag, const std::string &contents) {
    // Builds the length from its lowest byte up, putting each further byte in front, so the
    // highest ends up first as DER wants it. For 300 bytes, 0x2c goes in first and then 0x01
    // before it, which gives 01 2c.
    std::string length;
    for (std::size_t left = contents.size(); left > 0; left >>= 8)
        length.insert(length.begin(), static_cast<char>(left & 0xff));
    std::string head(1, static_cast<char>(tag));
    // Below 128 the length is a single byte, and empty contents give 0. From there on, a first
    // byte holds 0x80 plus the number of length bytes: 200 is written as 81 c8, and 300 as 82 01
    // 2c.
    if (contents.size() < 0x80)
        head += static_cast<char>(contents.size());
    else
        head += static_cast<char>(0x80 | length.size()) + length;
    return head + contents;
}

TEST_F(CrlTest, AnAnchorOfTheNameVouchesForTheListInWhateverFormItsFileHasIt) {
    // The same CA again: its name and key, another serial.
    std::string again = dir / "again.pem";
    openssl({"req", "-x509", "-new", "-key", dir / "root.key", "-subj", "/CN=Test Root", "-set_serial", "99",
             "-days", "365", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign", "-out", again});
    openssl({"x509", "-in", again, "-outform", "DER", "-out", dir / "again.der"});
    std::string again_pem = test::read_file(again), again_der = test::read_file(dir / "again.der");
    // The text is changed in the first BEGIN line and the first END line, which become "BEGIN X509
    // CERTIFICATE" and "END X509 CERTIFICATE". The encoded certificate between them stays the
    // same.
    std::string older_label = again_pem;
    for (std::string line : {"BEGIN ", "END "}) older_label.insert(older_label.find(line) + line.size(), "X509 ");
    // Starts as a DER certificate, but a serial number that is no INTEGER
    // keeps it from decoding: the file is then read as PEM, and the block in
    // its last field is its certificate.
    std::string empty = der_element(0x30, "");
    // An outer sequence around an inner one, whose first field is an octet string where the serial
    // belongs, followed by four empty sequences and the PEM text. The newline puts the BEGIN line
    // at the start of a line, where a PEM reader looks for it.
    std::string undecodable = der_element(0x30,
                                          der_element(0x30, der_element(0x04, "no serial") + empty + empty + empty +
                                                                empty + der_element(0x04, "\n" + again_pem)));
    // Has the name of the list's issuer but a key of its own, so it must not keep the list in the
    // store.
    std::string impostor = sign_certificate(dir, "impostor", "/CN=Test Root", dir / "impostor.pem",
                                            "20250101000000Z", "20450101000000Z", true);
    struct Case {
        const char *what;
        std::string file;  // what the file of "again" holds
        // Whether the list survives the removal of root, that is, whether the certificate in the
        // file still counts as its issuer.
        bool kept;
    };
    const Case cases[] = {
        {"as installed", again_pem, true},
        {"in DER", again_der, true},
        {"behind another certificate", test::read_file(other) + again_pem, true},
        {"under the older PEM label", older_label, true},
        {"in a PEM block of a DER object that does not decode", undecodable, true},
        {"the name with another key", test::read_file(impostor), false},
    };
    const std::string list = make_list(dir, "root-list", root, ListSpec());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
        ASSERT_EQ(cert_util({"install", "--type", "ca", "again", again}).status, 0);
        ASSERT_EQ(cert_util({"crl", "install", list}).status, 0);
        // Changes the file behind the tool's back, after "again" was installed normally. The
        // store's record is untouched, so whether the list is kept depends on what is read from
        // the file.
        test::write_file("/etc/certs/mgmt/ca/again.pem", c.file);

        // Published, the file that is not its record's would fail the command.
        Outcome outcome = cert_util({"remove", "--no-publish", "root"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, std::string("removed 'root': /etc/certs/mgmt/ca/root.pem\n") +
                                   (c.kept ? "" : "removed the revocation list of 'root'\n"));
        // Where the list is kept it now goes by the id "again", the only anchor left; otherwise no
        // list remains.
        EXPECT_EQ(listed_ids(), c.kept ? std::vector<std::string>{"again"} : std::vector<std::string>{});
        // Frees the second id too, so the next round can install both from the start.
        ASSERT_EQ(cert_util({"remove", "--no-publish", "again"}).status, 0);
    }
}

TEST_F(CrlTest, NeverFollowsALinkInPlaceOfTheFileOrItsFolder) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    std::string list = make_list(dir, "root-list", root, ListSpec());
    // GLib allocates the result, so it is copied into a string and freed at once.
    gchar *dirname = g_path_get_dirname(list_file().c_str());
    std::string folder = dirname;
    g_free(dirname);
    std::string victim = dir / "victim", victim_folder = dir / "victim-folder";
    // Contents and mode are chosen so that following the link would show: a write changes the
    // text, and setting the list file's mode would turn 0600 into 0644.
    test::write_file(victim, "root's own\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(victim_folder.c_str(), 0700), 0);

    struct Case {
        const char *name;
        // `link` is the path in the store that gets replaced, `target` what the link points to.
        std::string link, target;
        const char *finding;  // of the audit
    };
    const Case cases[] = {
        {"the file", list_file(), victim, "crl-file"},
        // As every folder of the store.
        {"its folder", folder, victim_folder, "not-a-directory"},
    };
    for (const Case &c : cases) {
        // With these options rm copes with a file, a folder with contents, or nothing at all at
        // the path. The symlink call needs the path to be free.
        ASSERT_EQ(run({"rm", "-rf", c.link}).status, 0);
        ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0) << c.name;
        // One command that writes and two that read. Reading has to fail as well: treating the
        // link as a missing file would let verify pass without looking at any list.
        for (const std::vector<std::string> &args :
             std::vector<std::vector<std::string>>{{"crl", "install", list}, {"crl", "list"}, {"verify", leaf}}) {
            Outcome outcome = cert_util(args);
            EXPECT_EQ(outcome.status, 1) << c.name << ", " << args[1] << ": " << outcome.out << outcome.err;
            EXPECT_NE(outcome.err.find("is a symbolic link"), std::string::npos) << c.name << ": " << outcome.err;
        }
        // The audit does not stop at the link but reports it as a finding, on standard output.
        Outcome audit = cert_util({"check"});
        EXPECT_EQ(audit.status, 1) << c.name;
        EXPECT_NE(audit.out.find(c.finding), std::string::npos) << c.name << ": " << audit.out;
        EXPECT_EQ(test::read_file(victim), "root's own\n");
        EXPECT_EQ(test::file_info(victim).mode, 0600u);
        EXPECT_EQ(test::file_info(victim).uid, 0u);
        // rmdir succeeds only on an empty folder, so removing it proves that nothing was created
        // through the link. It is made again for the next round.
        EXPECT_EQ(run({"rmdir", victim_folder}).status, 0) << "something was written into " << victim_folder;
        ASSERT_EQ(::mkdir(victim_folder.c_str(), 0700), 0);
        // Removes the link itself and leaves its target alone.
        ASSERT_EQ(::unlink(c.link.c_str()), 0);
        // Only the second case took the folder away, so only then does it have to be put back.
        if (c.link == folder) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0775), 0);
        }
    }
}

// A store without the folder of the lists has none; a list needs the folder.
TEST_F(CrlTest, WithoutItsFolderTheStoreHasNoLists) {
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    gchar *folder = g_path_get_dirname(list_file().c_str());
    // Works only while the folder is empty, so it has to come before any list is installed.
    ASSERT_EQ(::rmdir(folder), 0);
    g_free(folder);

    Outcome listing = cert_util({"crl", "list", "--json"});
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(listing.out, "[]\n");
    // Without --require-crl a missing list is no error, so the leaf verifies just as in a store
    // that has the folder but no list.
    Outcome verified = cert_util({"verify", leaf});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    // The install does not create the folder; it fails with the system's error, status 1 and not
    // the 2 of a refused list.
    Outcome installed = cert_util({"crl", "install", make_list(dir, "root-list", root, ListSpec())});
    EXPECT_EQ(installed.status, 1);
    EXPECT_NE(installed.err.find("No such file or directory"), std::string::npos) << installed.err;
}

TEST_F(CrlTest, OpensslFindsThePublishedListByItsIssuersHash) {
    const std::string published = tool::default_trust_targets().dir;
    // Uses plain openssl and not the tool, to see the directory as any other client would. With
    // -CApath openssl finds issuers and lists by file name, from the hash of the issuer's name,
    // and -crl_check looks up a list for the certificate itself.
    auto verify_with_lists = [&published](const std::string &certificate) {
        return run({"openssl", "verify", "-crl_check", "-CApath", published, certificate});
    };
    // Not revoked by any list, so it shows that the failure of the leaf comes from its revocation
    // and not from a list that cannot be found.
    std::string kept = sign_certificate(dir, "kept", "/CN=kept.example", root, "20260101000000Z", "20300101000000Z");
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    ASSERT_EQ(cert_util({"crl", "install", make_list(dir, "first", root, ListSpec().revoking(leaf).numbered("01"))})
                  .status,
              0);
    Outcome revoked = verify_with_lists(leaf);
    EXPECT_NE(revoked.status, 0);
    EXPECT_NE((revoked.out + revoked.err).find("certificate revoked"), std::string::npos)
        << revoked.out << revoked.err;
    EXPECT_EQ(verify_with_lists(kept).status, 0);

    // A list installed without publishing reaches the clients with the next publish.
    std::string second = make_list(dir, "second", root, ListSpec().numbered("02"));
    // The second list no longer revokes the leaf, so the leaf tells which list is published: it
    // fails while the first is still there and passes after the publish.
    ASSERT_EQ(cert_util({"crl", "install", "--no-publish", second}).status, 0);
    EXPECT_NE(verify_with_lists(leaf).status, 0);
    ASSERT_EQ(cert_util({"publish"}).status, 0);
    EXPECT_EQ(verify_with_lists(leaf).status, 0);
    // openssl ends the hash with a newline, which has to go before the hash can be part of a file
    // name.
    std::string hash = openssl({"crl", "-hash", "-noout", "-in", second});
    hash.erase(hash.find_last_not_of('\n') + 1);
    EXPECT_EQ(test::read_file(published + "/" + hash + ".r0"), test::read_file(second));

    // Two issuers of one name: HASH.r0 and HASH.r1, as `openssl rehash` names them.
    std::string twin = sign_certificate(dir, "twin", "/CN=Test Root", dir / "twin.pem", "20250101000000Z",
                                        "20450101000000Z", true);
    std::string twin_list = make_list(dir, "twin-list", twin, ListSpec());
    ASSERT_EQ(cert_util({"install", "--type", "ca", "twin", twin}).status, 0);
    ASSERT_EQ(cert_util({"crl", "install", twin_list}).status, 0);
    // openssl itself gives the expected names here: the same two certificates and two lists are
    // copied into a fresh folder and rehashed there.
    std::string copies = dir / "rehashed";
    ASSERT_EQ(run({"mkdir", copies}).status, 0);
    for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
             {root, "root.pem"}, {twin, "twin.pem"}, {second, "second.crl"}, {twin_list, "twin.crl"}})
        ASSERT_EQ(run({"cp", from, copies + "/" + to}).status, 0);
    openssl({"rehash", copies});
    std::set<std::string> rehashed;
    // Drops the four copies, so that only the names made by rehash are left to compare.
    for (const std::string &name : names_of(copies))
        if (!g_str_has_suffix(name.c_str(), ".pem") && !g_str_has_suffix(name.c_str(), ".crl"))
            rehashed.insert(name);
    std::set<std::string> names = names_of(published);
    EXPECT_EQ(names, rehashed);
    // Certificates and lists are numbered separately, each from 0. Spelling the names out also
    // guards against both folders being empty, which would compare as equal.
    EXPECT_EQ(names, (std::set<std::string>{hash + ".0", hash + ".1", hash + ".r0", hash + ".r1"}));

    // A removed list leaves the directory: the chain has no list to be checked against.
    ASSERT_EQ(cert_util({"crl", "remove", "twin"}).status, 0);
    ASSERT_EQ(cert_util({"crl", "remove", "root"}).status, 0);
    // Only the lists are gone; both CAs are still installed and keep their names in the directory.
    EXPECT_EQ(names_of(published), (std::set<std::string>{hash + ".0", hash + ".1"}));
}

TEST_F(CrlTest, TheGroupNeedsOneOfItsCommands) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;  // on standard error
    };
    // Mistakes in the command line all end with status 2 and a message on standard error. The
    // wording tells a missing command, an unknown one and wrong arguments apart.
    const Case cases[] = {
        {{"crl"}, 2, "'crl' needs a command"},
        {{"crl", "bogus"}, 2, "unknown command 'crl bogus'"},
        {{"crl", "list", "extra"}, 2, "crl list: takes no arguments"},
        {{"crl", "install"}, 2, "crl install: needs at least one FILE"},
    };
    for (const Case &c : cases) {
        Outcome outcome = cert_util(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    // Help that was asked for is no error: it goes to standard output with status 0. It has to
    // list the group's own commands, and the text "paths" must not appear in it.
    Outcome help = cert_util({"crl", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("  crl remove ID "), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("paths"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace tooltest
