// The published trust: what OpenSSL's own clients find in the CA file and
// the hashed directory, the names that `openssl rehash` gives, what is
// written when, and what is left out.
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "trust_support.h"

namespace tooltest {
namespace {

class PublishTest : public ToolTest {
protected:
    // GoogleTest builds a new fixture for each test, so certificates made here are not shared
    // between tests.
    TempDir dir;
};

// Reads the text of the link itself, without following it. readlink adds no terminator, so the
// returned length sets the string's end; a missing link, or a path that is no link, gives "".
std::string current_generation() {
    char target[256] = {};
    ssize_t length = ::readlink(kHashedDir, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
}

// The files of a hashed directory as stem ("HASH." or "HASH.r") and text, and
// their names: `openssl rehash` may number certificates of one hash in
// another order.
struct HashedView {
    std::set<std::string> names;
    std::multiset<std::pair<std::string, std::string>> files;
};
// Reads each file through its name, so a directory of links and one of plain files compare equal
// when names and contents match. The multiset keeps both entries when two files share a stem.
HashedView hashed_view(const std::string &folder) {
    HashedView view;
    for (const std::string &name : names_in(folder)) {
        view.names.insert(name);
        // Cuts the digits off the end only: "1a2b3c4d.0" becomes "1a2b3c4d.", "1a2b3c4d.r1"
        // becomes "1a2b3c4d.r", and a name such as "ca.pem" stays whole because it ends in a
        // letter.
        std::string stem = name.substr(0, name.find_last_not_of("0123456789") + 1);
        view.files.emplace(stem, test::read_file(folder + "/" + name));
    }
    return view;
}

// Follows one CA from install to removal. The same two lookups run at both ends: openssl_verify
// must give 0 while the issuer is published and something else once it is gone, in the CA file and
// in the hashed directory alike.
TEST_F(PublishTest, ClientsFindTheLeafsCaUntilItIsRemoved) {
    TestCertificate ca = make_ca(dir, "ca", "/CN=Client Test CA"), leaf = make_leaf(dir, "leaf", ca);
    Outcome installed = cert_util({"install", "--type", "ca", "client-ca", ca.pem});
    ASSERT_EQ(installed.status, 0) << installed.err;
    struct Lookup {
        const char *option;
        const char *trust;
    } lookups[] = {{"-CAfile", kBundle}, {"-CApath", kHashedDir}};
    for (const Lookup &lookup : lookups)
        EXPECT_EQ(openssl_verify(lookup.option, lookup.trust, leaf.pem), 0) << lookup.option;

    // Root's files and folders, the certificate as the store holds it, and
    // the directory a link to its one generation beside it.
    std::string stored = test::read_file(cert_util_get_ca_path() + std::string("client-ca.pem"));
    // The CA file is one "# id" line for the anchor followed by the stored certificate text,
    // compared byte for byte. With a single anchor nothing else may stand in it.
    EXPECT_EQ(test::read_file(kBundle), "# client-ca\n" + stored);
    std::string generation = current_generation();
    // rfind with position 0 tests the prefix only. It also shows that the link's target is
    // relative, which lets the next check use it as a plain name inside the trust folder.
    ASSERT_EQ(generation.rfind(".openssl.", 0), 0u) << generation;
    EXPECT_EQ(names_in("/etc/certs/trust"), (std::set<std::string>{"ca-bundle.pem", "openssl", generation}));
    std::string hash = openssl({"x509", "-in", ca.pem, "-noout", "-hash"});
    // openssl ends the hash with a newline, which must go before the hash can form a file name.
    hash.pop_back();
    EXPECT_EQ(names_in(kHashedDir), std::set<std::string>{hash + ".0"});
    EXPECT_EQ(test::read_file(std::string(kHashedDir) + "/" + hash + ".0"), stored);
    const std::pair<std::string, mode_t> modes[] = {{kBundle, 0644},
                                                    {"/etc/certs/trust", 0755},
                                                    {"/etc/certs/trust/" + generation, 0755},
                                                    {std::string(kHashedDir) + "/" + hash + ".0", 0644}};
    for (const auto &[path, mode] : modes) {
        test::FileInfo info = test::file_info(path);
        EXPECT_EQ(info.uid, 0u) << path;
        EXPECT_EQ(info.gid, 0u) << path;
        EXPECT_EQ(info.mode, mode) << path;
    }

    Outcome removed = cert_util({"remove", "client-ca"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    for (const Lookup &lookup : lookups)
        EXPECT_NE(openssl_verify(lookup.option, lookup.trust, leaf.pem), 0) << lookup.option;
    // Without anchors the CA file stays in place but is empty, and the hashed directory is still
    // there to be listed with no names in it.
    EXPECT_EQ(test::read_file(kBundle), "");
    EXPECT_TRUE(names_in(kHashedDir).empty());
    EXPECT_EQ(names_in("/etc/certs/trust").size(), 3u) << "the old generation stays";
}

// Two anchors with one subject share a hash; "trusted" certificates are
// anchors too, "cert" ones are not. After the first of the two goes, the
// other is HASH.0. An import publishes its certificates under the same
// names, a leaf's by its subject, not its issuer.
TEST_F(PublishTest, NamesAreThoseOfOpensslRehash) {
    // Three anchors have the subject "/CN=Twin", so they compete for the numbers under one hash,
    // while "other" has a hash of its own. The ids contain spaces, to show that they play no part
    // in the published names.
    struct Anchor {
        const char *id, *type, *subject;
    } anchors[] = {
        {"twin one", "ca", "/CN=Twin"},      {"other", "trusted", "/CN=Other/O=Else"},
        {"twin two", "trusted", "/CN=Twin"}, {"not an anchor", "cert", "/CN=Leafy"},
        {"twin three", "ca", "/CN=Twin"},
    };
    int made = 0;
    for (const Anchor &anchor : anchors) {
        std::string file = make_ca(dir, "anchor" + std::to_string(++made), anchor.subject).pem;
        ASSERT_EQ(cert_util({"install", "--type", anchor.type, anchor.id, file}).status, 0) << anchor.id;
    }
    // Builds the expected view with OpenSSL itself: copies the certificate files into a new
    // folder, lets `openssl rehash` add its hash names, and drops the copies from the view.
    // Removing the folder first matters because the test calls this three times with the same
    // path, and names left from an earlier call would count as expected.
    auto rehashed = [&](const std::string &copies) {
        run({"rm", "-rf", copies});
        EXPECT_EQ(run({"mkdir", copies}).status, 0);
        for (const std::string &file : certificate_files())
            if (file.find("/mgmt/store/") == std::string::npos) {
                EXPECT_EQ(run({"cp", file, copies}).status, 0);
            }
        openssl({"rehash", copies});
        HashedView view = hashed_view(copies);
        // The folder lists the copied ".pem" files next to the hash names, and only the latter are
        // wanted. erase returns the following iterator, so the loop advances in either branch.
        for (auto name = view.names.begin(); name != view.names.end();)
            name = g_str_has_suffix(name->c_str(), ".pem") ? view.names.erase(name) : std::next(name);
        // The stem of a copy is its whole name, since it does not end in a digit, so the same
        // suffix test finds it here.
        for (auto file = view.files.begin(); file != view.files.end();)
            file = g_str_has_suffix(file->first.c_str(), ".pem") ? view.files.erase(file) : std::next(file);
        return view;
    };
    HashedView published = hashed_view(kHashedDir), expected = rehashed(dir / "rehash");
    EXPECT_EQ(published.names, expected.names);
    EXPECT_EQ(published.files, expected.files);
    // The three twins take HASH.0 to HASH.2 and "other" takes the .0 of its own hash, which makes
    // four; "not an anchor" gets no name.
    EXPECT_EQ(published.names.size(), 4u);

    ASSERT_EQ(cert_util({"remove", "twin one"}).status, 0);
    published = hashed_view(kHashedDir);
    expected = rehashed(dir / "rehash");
    EXPECT_EQ(published.names, expected.names);
    EXPECT_EQ(published.files, expected.files);
    // Twins two and three remain as HASH.0 and HASH.1, plus "other". A gap at .0 would end
    // OpenSSL's search for that hash at once, so the numbers have to close up.
    EXPECT_EQ(published.names.size(), 3u);

    // The import is given a whole folder, so it gets one of its own; dir already holds the anchors
    // installed above and the rehash copies.
    const TempDir imported;
    TestCertificate twin = make_ca(imported, "twin four", "/CN=Twin");
    make_leaf(imported, "leaf", twin);
    ASSERT_EQ(cert_util({"import", "--type", "ca", imported.path()}).status, 0);
    published = hashed_view(kHashedDir);
    expected = rehashed(dir / "rehash");
    EXPECT_EQ(published.names, expected.names);
    EXPECT_EQ(published.files, expected.files);
    // Twins two, three and four take three numbers under one hash, and "other" and the leaf add
    // one name each.
    EXPECT_EQ(published.names.size(), 5u);
}

// Publishing an unchanged store touches no file; a change writes the new
// anchor, and the files that stay are the same files, not written again.
TEST_F(PublishTest, OnlyWhatChangedIsWritten) {
    TestCertificate first = make_ca(dir, "first", "/CN=First"), second = make_ca(dir, "second", "/CN=Second");
    ASSERT_EQ(cert_util({"install", "--type", "ca", "first", first.pem}).status, 0);
    // A snapshot of the whole trust folder, so that the comparison after the second publish also
    // notices a file that was added, removed or replaced.
    std::map<std::string, std::string> before = stat_below("/etc/certs/trust");

    Outcome again = cert_util({"publish"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "unchanged, 1 anchor: " + std::string(kBundle) + ", " + kHashedDir + "\n");
    EXPECT_EQ(stat_below("/etc/certs/trust"), before);

    // Only one anchor is published at this point, so the first name is that of "first". It has to
    // be taken before the second install, after which the order depends on the hashes.
    std::string first_file = std::string(kHashedDir) + "/" + *names_in(kHashedDir).begin();
    struct stat kept_before {};
    ASSERT_EQ(::stat(first_file.c_str(), &kept_before), 0);
    ASSERT_EQ(cert_util({"install", "--type", "ca", "second", second.pem}).status, 0);
    struct stat kept_after {};
    ASSERT_EQ(::stat(first_file.c_str(), &kept_after), 0);
    // The two checks cover different ways of writing: a file replaced by a new one would get
    // another inode, and one rewritten in place would keep its inode but get a new modification
    // time.
    EXPECT_EQ(kept_after.st_ino, kept_before.st_ino);
    EXPECT_EQ(kept_after.st_mtim.tv_nsec, kept_before.st_mtim.tv_nsec);
    EXPECT_EQ(names_in(kHashedDir).size(), 2u);
}

// What check reports of an anchor's entry leaves it out with a warning: a
// certificate file that is not the record's (another one, one that is
// published already, one that does not parse) or that is gone. The rest is
// published, an expired anchor too.
TEST_F(PublishTest, BrokenAnchorsAreLeftOutWithAWarning) {
    TestCertificate good = make_ca(dir, "good", "/CN=Good"), other = make_ca(dir, "other", "/CN=Other");
    ASSERT_EQ(cert_util({"install", "--type", "ca", "good", good.pem}).status, 0);
    // Serves twice: as the content that makes "a published one" a copy of an anchor already
    // published, and as the text expected after "# good" in the CA file.
    std::string stored = test::read_file(cert_util_get_ca_path() + std::string("good.pem"));
    struct Case {
        const char *id;
        std::string replacement;  // the file's new content; "" removes it
        const char *reason;
    } cases[] = {
        {"swapped", test::read_file(other.pem), "is not the certificate of the record"},
        {"a published one", stored, "is not the certificate of the record"},
        {"garbage", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n",
         "is not the certificate of the record"},
        {"gone", "", "No such file"},
    };
    // Each entry is installed intact and then damaged behind the tool's back. With --no-publish
    // the CA file is left alone meanwhile, so the single publish below meets all four broken
    // entries together.
    for (const Case &c : cases) {
        TestCertificate made = make_ca(dir, c.id, std::string("/CN=") + c.id);
        ASSERT_EQ(cert_util({"install", "--no-publish", "--type", "ca", c.id, made.pem}).status, 0);
        Outcome shown = cert_util({"show", "--json", c.id});
        // The path comes from the tool's own answer, so the test need not know how an id such as
        // "a published one" becomes a file name.
        std::string file = json_fields(shown.out)["file"];
        if (c.replacement.empty())
            ASSERT_EQ(::unlink(file.c_str()), 0);
        else
            test::write_file(file, c.replacement);
    }
    std::string expired = sign_certificate(dir, "old", "/CN=Old", dir / "old.pem", "20200101000000Z",
                                           "20210101000000Z", true);
    ASSERT_EQ(cert_util({"install", "--no-publish", "--type", "trusted", "old", expired}).status, 0);
    Outcome published = cert_util({"publish"});
    // The status is 1 because entries were left out, yet the good anchors are written all the
    // same, as the checks of the CA file and the directory show.
    EXPECT_EQ(published.status, 1);
    EXPECT_EQ(published.err.find("'old'"), std::string::npos) << published.err;
    for (const Case &c : cases) {
        std::string warning = std::string("warning: '") + c.id + "' is left out of the published trust: ";
        std::size_t at = published.err.find(warning);
        ASSERT_NE(at, std::string::npos) << c.id << ": " << published.err;
        // The search for the reason stops at the end of this entry's warning line. Three cases
        // share one reason, and without the cut another entry's line could satisfy the check.
        EXPECT_NE(published.err.substr(at, published.err.find('\n', at) - at).find(c.reason), std::string::npos)
            << c.id << ": " << published.err;
    }
    EXPECT_EQ(test::read_file(kBundle), "# good\n" + stored + "# old\n" +
                                            test::read_file(cert_util_get_trusted_path() + std::string("old.pem")));
    EXPECT_EQ(names_in(kHashedDir).size(), 2u);
}

// Each publish reports the difference between what was published last and what the store holds
// now, not the commands run in between. In the second step "b" is removed and installed again with
// another certificate, and it appears once, under "changed", rather than as removed and added.
TEST_F(PublishTest, JsonListsWhatWasAddedRemovedAndChanged) {
    TestCertificate a = make_ca(dir, "a", "/CN=A"), b = make_ca(dir, "b", "/CN=B"),
                    b2 = make_ca(dir, "b2", "/CN=B2");
    ASSERT_EQ(cert_util({"install", "--no-publish", "--type", "ca", "a", a.pem}).status, 0);
    ASSERT_EQ(cert_util({"install", "--no-publish", "--type", "ca", "b", b.pem}).status, 0);
    struct Step {
        std::vector<std::vector<std::string>> changes;  // made with --no-publish before the publish
        std::string json;
    } steps[] = {
        {{},
         "\"written\" : true,\n  \"added\" : [\n    \"a\",\n    \"b\"\n  ],\n  \"removed\" : [],\n  \"changed\" : [],"},
        {{{"remove", "a"}, {"remove", "b"}, {"install", "--type", "trusted", "b", b2.pem}},
         "\"written\" : true,\n  \"added\" : [],\n  \"removed\" : [\n    \"a\"\n  ],\n  \"changed\" : [\n    \"b\"\n  ],"},
        {{}, "\"written\" : false,\n  \"added\" : [],\n  \"removed\" : [],\n  \"changed\" : [],"},
    };
    for (const Step &step : steps) {
        // The loop takes a copy because the option is inserted into it: {"remove", "a"} becomes
        // {"remove", "--no-publish", "a"}. Without the option the command itself would publish,
        // and the publish that follows would have nothing to report.
        for (std::vector<std::string> change : step.changes) {
            change.insert(change.begin() + 1, "--no-publish");
            ASSERT_EQ(cert_util(change).status, 0) << change[0];
        }
        Outcome published = cert_util({"publish", "--json"});
        EXPECT_EQ(published.status, 0) << published.err;
        EXPECT_NE(published.out.find(step.json), std::string::npos) << published.out;
        EXPECT_NE(published.out.find("\"left_out\" : []"), std::string::npos) << published.out;
    }
}

// Each command that changes the store publishes under its lock, unless told
// not to; a reader, and a command that changed nothing, do not.
TEST_F(PublishTest, EveryChangingCommandPublishesUnlessToldNot) {
    std::string a = make_ca(dir, "a", "/CN=A").pem, b = make_ca(dir, "b", "/CN=B").pem,
                c = make_ca(dir, "c", "/CN=C").pem;
    // Collects the ids from the "# id" lines in file order, each followed by a space: "# A" and "#
    // B" with their certificates give "A B ". The PEM text between them has no "#", so only those
    // lines match.
    auto published_ids = [] {
        std::string ids;
        std::string text = test::read_file(kBundle);
        for (std::size_t at = 0; (at = text.find("# ", at)) != std::string::npos; at += 2)
            ids += text.substr(at + 2, text.find('\n', at) - at - 2) + " ";
        return ids;
    };
    // An index entry without a record, which check --repair removes.
    auto add_stray_entry = [] { ASSERT_EQ(cert_util_add_cert_to_cnf("stray", "stray.pem"), 0); };
    // The steps share one store and build on each other, so their order matters. The import of b
    // with --no-publish leaves the CA file at "A "; installing b again fails with 8 and still
    // leaves "A ", which shows that a failed command does not publish the waiting B either. The
    // import of c then brings out both, and the removal of C also carries out the unpublished
    // removal of A, leaving "B ".
    struct Step {
        std::vector<std::string> args;
        int status;
        std::string published;  // the ids in the CA file afterwards
        std::function<void()> before = {};
    } steps[] = {
        {{"install", "--no-publish", "--type", "ca", "A", a}, 0, ""},
        {{"check"}, 0, ""},
        {{"check", "--no-publish", "--repair"}, 0, "", add_stray_entry},
        {{"check", "--repair"}, 0, "A ", add_stray_entry},
        {{"import", "--no-publish", "--type", "ca", b}, 0, "A "},
        {{"install", "--type", "ca", "again", b}, 8, "A "},
        {{"import", "--type", "ca", c}, 0, "A B C "},
        {{"remove", "--no-publish", "A"}, 0, "A B C "},
        {{"remove", "C"}, 0, "B "},
    };
    for (const Step &step : steps) {
        if (step.before) step.before();
        Outcome outcome = cert_util(step.args);
        std::string what;
        for (const std::string &arg : step.args) what += arg + " ";
        EXPECT_EQ(outcome.status, step.status) << what << ": " << outcome.err;
        EXPECT_EQ(published_ids(), step.published) << what;
    }
}

// Publishes to two paths whose parent folders do not exist yet, and expects them to be made with
// mode 0755 and to work for OpenSSL's lookups.
TEST_F(PublishTest, ElsewhereWithBundleAndDirAndPathsShowsTheDefaults) {
    TestCertificate ca = make_ca(dir, "ca", "/CN=Elsewhere CA"), leaf = make_leaf(dir, "leaf", ca);
    ASSERT_EQ(cert_util({"install", "--no-publish", "--type", "ca", "elsewhere", ca.pem}).status, 0);
    std::string bundle = dir / "new/level/bundle.pem", hashed = dir / "new/hashed";
    Outcome published = cert_util({"publish", "--bundle", bundle, "--dir", hashed});
    EXPECT_EQ(published.status, 0) << published.err;
    EXPECT_EQ(published.out, "added    'elsewhere'\npublished 1 anchor: " + bundle + ", " + hashed + "\n");
    EXPECT_EQ(openssl_verify("-CAfile", bundle, leaf.pem), 0);
    EXPECT_EQ(openssl_verify("-CApath", hashed, leaf.pem), 0);
    EXPECT_EQ(test::file_info(dir / "new/level").mode, 0755u);
    // Holds only because the install above used --no-publish: neither it nor the publish to other
    // paths may create the default folder.
    EXPECT_FALSE(test::exists("/etc/certs/trust"));

    Outcome paths = cert_util({"paths"});
    EXPECT_NE(paths.out.find(std::string("published CA file: ") + kBundle + "\n"), std::string::npos) << paths.out;
    EXPECT_NE(paths.out.find(std::string("published hashed directory: ") + kHashedDir + "\n"), std::string::npos);
    EXPECT_NE(paths.out.find("hooks: /etc/cert-util/hooks.d\n"), std::string::npos);
}

// What cert-util did not make, or a folder that others may write, is not
// published into; what is there stays as it was.
TEST_F(PublishTest, RefusesTargetsItMustNotReplace) {
    ASSERT_EQ(cert_util({"install", "--no-publish", "--type", "ca", "x", make_ca(dir, "x", "/CN=X").pem}).status, 0);
    test::write_file(dir / "own-file", "kept\n");
    // mkdir's -m sets exactly this mode whatever the umask is, so the folder really is writable by
    // others.
    ASSERT_EQ(run({"mkdir", "-m", "0777", dir / "open"}).status, 0);
    ASSERT_EQ(run({"mkdir", dir / "real"}).status, 0);
    ASSERT_EQ(run({"mkfifo", dir / "fifo"}).status, 0);
    // The link leads to own-file, so a publish that wrote through it would show up as changed
    // content there.
    ASSERT_EQ(run({"ln", "-s", dir / "own-file", dir / "link"}).status, 0);
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *reason;
    } cases[] = {
        {"a real directory", {"--dir", dir / "real"}, "is not a symbolic link"},
        {"a regular file", {"--dir", dir / "own-file"}, "is not a symbolic link"},
        {"a folder others may write", {"--bundle", dir / "open/bundle.pem"}, "may be written by others"},
        {"somebody's file", {"--bundle", dir / "own-file"}, "is no CA file that cert-util published"},
        {"a FIFO", {"--bundle", dir / "fifo"}, "is no CA file that cert-util published"},
        {"a link", {"--bundle", dir / "link"}, "is no CA file that cert-util published"},
    };
    for (const Case &c : cases) {
        // Both targets start out as usable paths, and the case's option is appended after them to
        // override one. The other target stays acceptable, so the refusal can only come from the
        // one under test.
        std::vector<std::string> args = {"publish", "--bundle", dir / "b.pem", "--dir", dir / "d"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome outcome = cert_util(args);
        EXPECT_EQ(outcome.status, 1) << c.what;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << c.what << ": " << outcome.err;
        // Every object is checked after each case, not only the one that was the target. lstat
        // looks at the FIFO and the link themselves: it neither opens the FIFO, which could block,
        // nor follows the link.
        EXPECT_EQ(test::read_file(dir / "own-file"), "kept\n");
        EXPECT_TRUE(names_in(dir / "real").empty());
        EXPECT_TRUE(names_in(dir / "open").empty());
        struct stat st {};
        EXPECT_TRUE(::lstat((dir / "fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << c.what;
        EXPECT_TRUE(::lstat((dir / "link").c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << c.what;
    }
}

}  // namespace
}  // namespace tooltest
