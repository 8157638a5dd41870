// Certificate sets: what a set deploys (files, contents, owners, modes),
// what it never touches (the store root, shared levels, files it did not
// make, anything through a link), the set file read as untrusted input, and
// the audit of deployments.
#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "key_file_view.h"
#include "tool_support.h"

namespace tooltest {
namespace {

// Runs the tool's set commands on a real store and inspects what they leave under /etc/certs. The
// fixture signs a chain of three certificates, and lay_out installs it on a fresh store beside the
// accounts web and mqtt. The tests then add, change, remove or hand-edit sets, and look at the
// bytes, owners, modes and inodes of the result. Where nothing may change, a store_snapshot from
// before the command is compared with one from after it. The two ids are also written out as 4101
// and 4102 in messages that the check test expects, so they change together.
constexpr unsigned kWebId = 4101, kMqttId = 4102;
// Some tests read this file back to see what the tool stored; others write it directly, which puts
// sets in it that `set add` would refuse.
constexpr char kSetFile[] = "/etc/certs/mgmt/conf/certificate_set.conf";

// Tells whether a file was written between two looks. A file replaced by a rename gets another
// inode number, and one written in place gets a later mtime, so even a rewrite with the same bytes
// shows. A change of owner or mode alone moves neither and goes unseen here.
struct Inode {
    ino_t ino;
    struct timespec mtime;
    // The nanoseconds matter: the tests deploy twice in quick succession, and seconds alone could
    // be equal after a rewrite.
    bool operator==(const Inode &other) const {
        return ino == other.ino && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
    }
};

// Uses lstat, so a link put in the place of the file shows as a different inode. When lstat fails,
// the test is marked as failed but goes on with the zeros that `st` starts with.
Inode inode_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtim};
}

// Describes a link itself, not what it points to. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits: st_mode 0100640 becomes 0640.
test::FileInfo link_info(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// A wrong owner does not hide a wrong mode, since EXPECT goes on after a failure. The message
// repeats the mode in octal because gtest prints the compared numbers in decimal, 0640 as 416. The
// file type is not checked.
void expect_info(const std::string &path, uid_t uid, gid_t gid, mode_t mode) {
    test::FileInfo info = link_info(path);
    EXPECT_EQ(info.uid, uid) << path;
    EXPECT_EQ(info.gid, gid) << path;
    EXPECT_EQ(info.mode, mode) << path << std::oct << " has mode " << info.mode;
}

// The certificates are made once for a test, but the store may be laid many times within it: the
// tests that loop over cases call lay_out for each one and reuse the files in `dir`.
class SetsTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        REQUIRE_REAL_ROOT();  // the sets' files go to other accounts
        // The fourth argument is the issuer: root.pem for root itself, then root for inter and
        // inter for leaf. The two that pass `true` at the end are the ones that lay_out installs
        // with the type ca.
        root = sign_certificate(dir, "root", "/CN=root", dir / "root.pem", "20250101000000Z", "20450101000000Z",
                                true);
        inter = sign_certificate(dir, "inter", "/CN=inter", root, "20250101000000Z", "20450101000000Z", true);
        leaf = sign_certificate(dir, "leaf", "/CN=leaf", inter, "20250101000000Z", "20450101000000Z");
        lay_out();
    }

    // The accounts and certificates of every case, on a store laid anew.
    void lay_out() {
        // An ASSERT that fails in here leaves only this method. Called from SetUp, the failure
        // still keeps the test body from running; called from a loop over cases, the loop goes on
        // with a store that is half laid.
        test::reset_store();
        add_account("web", kWebId);
        add_account("mqtt", kMqttId);
        ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
        ASSERT_EQ(cert_util({"install", "--type", "ca", "inter", inter}).status, 0);
        ASSERT_EQ(cert_util({"install", "leaf", leaf}).status, 0);
    }

    // The expected bytes come from the store through `export`, so a deployed file is compared with
    // what the tool itself gives out for the id. The id has to be installed at the time of the
    // call.
    static std::string pem(const std::string &id) { return cert_util({"export", id}).out; }

    // The set is called web in every call, so a second call changes the set instead of adding
    // another. What `more` leaves out is dropped from the set: after {"--ca", "root"} it has no
    // certificate. `owner` serves as the group too, so an account needs a group of its own name.
    static Outcome add_web(std::vector<std::string> more = {"--cert", "leaf", "--chain", "inter", "--ca", "root"},
                           const std::string &dir = "apps/web", const std::string &owner = "web") {
        std::vector<std::string> args = {"set", "add", "web", "--dir", dir, "--owner", owner, "--group", owner};
        args.insert(args.end(), more.begin(), more.end());
        return cert_util(args);
    }

    TempDir dir;
    std::string root, inter, leaf;
};

TEST_F(SetsTest, DeployedWithItsContentsOwnersAndModes) {
    Outcome added = add_web();
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "added the set 'web'\ndeployed the set 'web': /etc/certs/apps/web\n");

    expect_info("/etc/certs/apps", 0, 0, 0755);  // made for the set, root's
    expect_info("/etc/certs/apps/web", kWebId, kWebId, 0750);
    expect_info("/etc/certs/apps/web/cert.pem", kWebId, kWebId, 0640);
    expect_info("/etc/certs/apps/web/ca.pem", kWebId, kWebId, 0640);
    // The leaf comes first and its issuer after it, the order in which a TLS server has to send
    // them. The root is kept out of this file and stands in ca.pem.
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/cert.pem"), pem("leaf") + pem("inter"));
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/ca.pem"), pem("root"));

    // Group cert may write this file, which is why later tests treat its contents as coming from
    // someone else.
    expect_info(kSetFile, test::kWsdUid, test::kCertGid, 0660);
    test::KeyFileView file(kSetFile, G_KEY_FILE_NONE);
    ASSERT_TRUE(file.loaded()) << file.error();
    EXPECT_EQ(file.groups(), std::vector<std::string>{"web"});
    // The pairs are compared in order, so the order of the keys in the file is fixed as well.
    // `chain` and `ca` are lists, which GKeyFile ends with ';' even for a single id, while `cert`
    // is one plain value.
    EXPECT_EQ(file.entries("web"), (std::vector<std::pair<std::string, std::string>>{{"dir", "apps/web"},
                                                                                     {"owner", "web"},
                                                                                     {"group", "web"},
                                                                                     {"cert", "leaf"},
                                                                                     {"chain", "inter;"},
                                                                                     {"ca", "root;"}}));

    Outcome shown = cert_util({"set", "show", "web", "--json"});
    EXPECT_EQ(shown.status, 0);
    Fields fields = json_fields(shown.out);
    EXPECT_EQ(fields["path"], "/etc/certs/apps/web");
    EXPECT_EQ(fields["state"], "deployed");
    Outcome listed = cert_util({"set", "list"});
    // A column is as wide as its longest cell plus two spaces: the path has 19 characters, so
    // OWNER starts 21 after the start of DIRECTORY. A longer name or path in the fixture shifts
    // the expected text.
    EXPECT_EQ(listed.out,
              "NAME  DIRECTORY            OWNER    CERT  CHAIN  CA    STATE\n"
              "web   /etc/certs/apps/web  web:web  leaf  inter  root  deployed\n");
    Outcome listed_json = cert_util({"set", "list", "--json"});
    EXPECT_EQ(listed_json.status, 0);
    EXPECT_EQ(json_objects(listed_json.out), (std::vector<Fields>{{{"name", "web"},
                                                                   {"dir", "apps/web"},
                                                                   {"path", "/etc/certs/apps/web"},
                                                                   {"owner", "web"},
                                                                   {"group", "web"},
                                                                   {"cert", "leaf"},
                                                                   {"state", "deployed"}}}))
        << listed_json.out;
}

// A deployment with nothing to change writes nothing, not even the same bytes.
TEST_F(SetsTest, NothingIsWrittenWhereNothingDiffers) {
    ASSERT_EQ(add_web().status, 0);
    // The directory is watched too: its mtime moves when a name is made, renamed or removed in it,
    // so a temporary file that came and went would show even if both .pem files kept their inodes.
    const std::vector<std::string> paths = {"/etc/certs/apps/web", "/etc/certs/apps/web/cert.pem",
                                            "/etc/certs/apps/web/ca.pem", kSetFile};
    std::vector<Inode> before;
    for (const std::string &path : paths) before.push_back(inode_of(path));
    // Created after the first deployment, so that the lines it collects can only come from the
    // repeated ones.
    HookRecorder hooks;

    // Once with the set's name and once without any, which deploys the sets of the file; with a
    // single set in it both must say the same.
    for (const std::vector<std::string> &again :
         {std::vector<std::string>{"set", "deploy", "web"}, std::vector<std::string>{"set", "deploy"}}) {
        Outcome outcome = cert_util(again);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "the set 'web' is deployed already: /etc/certs/apps/web\n");
    }
    Outcome same = add_web();
    EXPECT_EQ(same.out,
              "the set 'web' is as given already\nthe set 'web' is deployed already: /etc/certs/apps/web\n");
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(inode_of(paths[i]), before[i]) << paths[i];
    EXPECT_TRUE(hooks.take_lines().empty());
}

// One set is carried through its life, and every step starts from what the step before it left on
// disk, so the steps cannot be reordered or run alone.
TEST_F(SetsTest, ChangedThenRemoved) {
    ASSERT_EQ(add_web().status, 0);
    HookRecorder hooks;

    // Other certificates: cert.pem without a chain, ca.pem with two.
    Outcome changed = add_web({"--cert", "leaf", "--ca", "root", "--ca", "inter"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(changed.out, "changed the set 'web'\ndeployed the set 'web': /etc/certs/apps/web\n");
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/cert.pem"), pem("leaf"));
    // The certificates stand in the order of the --ca options, not in the order of their ids: root
    // was given before inter.
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/ca.pem"), pem("root") + pem("inter"));
    // Two files changed, but the set is told once. Taking the lines also clears them, so the next
    // take holds only what came later.
    EXPECT_EQ(hooks.take_lines(), std::vector<std::string>{"@web"});

    // Only CAs: cert.pem, which the set made, goes.
    ASSERT_EQ(add_web({"--ca", "root"}).status, 0);
    EXPECT_FALSE(test::exists("/etc/certs/apps/web/cert.pem"));

    // Another owner takes the directory and files of the one before.
    ASSERT_EQ(add_web({"--cert", "leaf", "--ca", "root"}, "apps/web", "mqtt").status, 0);
    for (const char *path : {"/etc/certs/apps/web", "/etc/certs/apps/web/cert.pem", "/etc/certs/apps/web/ca.pem"})
        EXPECT_EQ(link_info(path).uid, kMqttId) << path;

    // Another directory: the old one goes with its emptied level.
    ASSERT_EQ(add_web({"--cert", "leaf", "--ca", "root"}, "srv/tls/web", "mqtt").status, 0);
    EXPECT_FALSE(test::exists("/etc/certs/apps"));
    EXPECT_EQ(test::read_file("/etc/certs/srv/tls/web/cert.pem"), pem("leaf"));
    // Throws away the lines of the three changes since the last take (certificates, owner,
    // directory), so that the check after the removal sees the line of the removal alone.
    hooks.take_lines();

    // A file that the set did not make stays, and its folder with it.
    test::write_file("/etc/certs/srv/tls/web/app.conf", "mine");
    // Leaving the directory behind is a notice on standard error, not a failure: the set is gone
    // and the status is 0.
    Outcome kept = cert_util({"set", "remove", "web"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("'/etc/certs/srv/tls/web' is left: it holds files that the set did not make"),
              std::string::npos)
        << kept.err;
    EXPECT_FALSE(test::exists("/etc/certs/srv/tls/web/cert.pem"));
    EXPECT_EQ(test::read_file("/etc/certs/srv/tls/web/app.conf"), "mine");
    EXPECT_EQ(hooks.take_lines(), std::vector<std::string>{"@web"});

    // Without it, the directory and the levels above that it leaves empty go.
    ASSERT_EQ(add_web({"--ca", "root"}, "srv/tls/web", "mqtt").status, 0);
    // That this succeeds also shows that adding the set again over the directory left app.conf in
    // place.
    ASSERT_EQ(::unlink("/etc/certs/srv/tls/web/app.conf"), 0);
    Outcome removed = cert_util({"set", "remove", "web"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed the set 'web'\ntook the set 'web' away from /etc/certs/srv/tls/web\n");
    // Both levels, srv and srv/tls, are gone, but the climb ends at the store root, which must
    // stay with its owner and mode.
    EXPECT_FALSE(test::exists("/etc/certs/srv"));
    expect_info("/etc/certs", 0, 0, 0755);
    EXPECT_EQ(cert_util({"set", "list"}).out, "no sets\n");
    EXPECT_EQ(cert_util({"set", "remove", "web"}).status, 3);
}

// The library's target-directory call also gives up to two levels above its
// target away, the store root among them for a name of one or two parts:
// neither the store root nor a level that two sets share changes owner.
TEST_F(SetsTest, TheStoreRootAndSharedLevelsKeepTheirOwner) {
    // One level above `vpn` is the store root. For `apps/web` further down, one level above is the
    // shared `apps` and two above is the store root again. The two names together cover both ways
    // in which the root could be given away.
    ASSERT_EQ(
        cert_util({"set", "add", "vpn", "--dir", "vpn", "--owner", "web", "--group", "web", "--ca", "root"}).status,
        0);
    ASSERT_EQ(add_web().status, 0);
    ASSERT_EQ(cert_util(
                  {"set", "add", "mqtt", "--dir", "apps/mqtt", "--owner", "mqtt", "--group", "mqtt", "--ca", "root"})
                  .status,
              0);
    expect_info("/etc/certs", 0, 0, 0755);
    expect_info("/etc/certs/apps", 0, 0, 0755);
    expect_info("/etc/certs/vpn", kWebId, kWebId, 0750);
    expect_info("/etc/certs/apps/mqtt", kMqttId, kMqttId, 0750);

    // A shared level stays while a set still uses it.
    ASSERT_EQ(cert_util({"set", "remove", "web"}).status, 0);
    // Removing web leaves `apps` non-empty, since apps/mqtt is still in it, so the level stays and
    // remains root's.
    expect_info("/etc/certs/apps", 0, 0, 0755);
    EXPECT_TRUE(test::exists("/etc/certs/apps/mqtt/ca.pem"));
    ASSERT_EQ(cert_util({"set", "remove", "vpn"}).status, 0);
    expect_info("/etc/certs", 0, 0, 0755);
}

// Each refusal leaves everything as it was: no set file, no directory, no
// file written, nothing followed through a link.
TEST_F(SetsTest, RefusalsChangeNothing) {
    // The links of the cases point here. It is an existing, empty directory, so a tool that
    // followed one of them would succeed in writing and leave something to find.
    const std::string outside = dir / "outside";
    struct Case {
        const char *name;
        // Empty for a case that needs nothing on disk beforehand. Calling an empty std::function
        // throws, hence the test before the call.
        std::function<void()> arrange;
        std::vector<std::string> args;  // after "set add web"
        int status;
        std::string message;
    };
    const std::vector<std::string> accounts = {"--owner", "web", "--group", "web"};
    auto with = [&accounts](std::vector<std::string> args) {
        args.insert(args.end(), accounts.begin(), accounts.end());
        return args;
    };
    // The mode that mkdir is given is cut by the umask, so chmod sets it again in full: under a
    // umask of 077, 0755 would come out as 0700. The uid is used as the gid too.
    auto make_dir = [](const char *path, uid_t uid, mode_t mode) {
        ASSERT_EQ(::mkdir(path, mode), 0) << path;
        ASSERT_EQ(::chown(path, uid, uid), 0);
        ASSERT_EQ(::chmod(path, mode), 0);
    };
    // Status 3 stands for an id that is not installed, 2 for the other refusals. Two cases also
    // fix which rule answers when more than one is broken: apps/../mgmt/store leads into the
    // store's own mgmt but is refused for its '..' part, and a --chain alone lacks --ca as well
    // but is told that it needs --cert.
    const Case cases[] = {
        {"unknown id", {}, with({"--dir", "apps/web", "--cert", "nosuch", "--ca", "root"}), 3, "'nosuch'"},
        {"unknown user",
         {},
         {"--dir", "apps/web", "--owner", "nobody-here", "--group", "web", "--ca", "root"},
         2,
         "there is no user 'nobody-here'"},
        {"unknown group",
         {},
         {"--dir", "apps/web", "--owner", "web", "--group", "nobody-here", "--ca", "root"},
         2,
         "there is no group 'nobody-here'"},
        {"'..' in the directory",
         {},
         with({"--dir", "apps/../mgmt/store", "--ca", "root"}),
         2,
         "no '.' or '..' part"},
        {"an absolute directory", {}, with({"--dir", "/etc/ssl", "--ca", "root"}), 2, "separated by single '/'"},
        {"the store's own folder",
         {},
         with({"--dir", "mgmt/apps", "--ca", "root"}),
         2,
         "a folder of the store's own"},
        {"the published trust", {}, with({"--dir", "trust", "--ca", "root"}), 2, "a folder of the store's own"},
        {"a link at the directory",
         [&] {
             // The level above is a proper one of root's, so that the link at the end is the only
             // thing wrong.
             make_dir("/etc/certs/apps", 0, 0755);
             ASSERT_EQ(::symlink(outside.c_str(), "/etc/certs/apps/web"), 0);
         },
         with({"--dir", "apps/web", "--ca", "root"}), 2, "'/etc/certs/apps/web' is a symbolic link"},
        {"a link at a level above", [&] { ASSERT_EQ(::symlink(outside.c_str(), "/etc/certs/apps"), 0); },
         with({"--dir", "apps/web", "--ca", "root"}), 2, "'/etc/certs/apps/' is a symbolic link"},
        {"a level that another account may write", [&] { make_dir("/etc/certs/apps", kWebId, 0755); },
         with({"--dir", "apps/web", "--ca", "root"}), 2, "'/etc/certs/apps/' is in the way"},
        {"a link at cert.pem",
         [&] {
             make_dir("/etc/certs/apps", 0, 0755);
             make_dir("/etc/certs/apps/web", kWebId, 0750);
             // The target does not exist, so a tool that opened this name to create the file would
             // make cert.pem in `outside`, where the search at the end of the case finds it.
             ASSERT_EQ(::symlink((outside + "/cert.pem").c_str(), "/etc/certs/apps/web/cert.pem"), 0);
         },
         with({"--dir", "apps/web", "--cert", "leaf", "--ca", "root"}), 2,
         "'/etc/certs/apps/web/cert.pem' is in the way: it is a symbolic link"},
        {"another account's ca.pem",
         [&] {
             make_dir("/etc/certs/apps", 0, 0755);
             make_dir("/etc/certs/apps/web", kWebId, 0750);
             // The directory belongs to the set's own account here; the file in it is what belongs
             // to somebody else.
             test::write_file("/etc/certs/apps/web/ca.pem", "theirs");
             ASSERT_EQ(::chown("/etc/certs/apps/web/ca.pem", kMqttId, kMqttId), 0);
         },
         with({"--dir", "apps/web", "--ca", "root"}), 2, "'/etc/certs/apps/web/ca.pem' is in the way"},
        {"another account's directory",
         [&] {
             make_dir("/etc/certs/apps", 0, 0755);
             make_dir("/etc/certs/apps/web", kMqttId, 0750);
         },
         with({"--dir", "apps/web", "--ca", "root"}), 2, "'/etc/certs/apps/web' is in the way"},
        {"the directory of another set",
         [&] {
             // The paths differ, but `apps` holds `apps/web`, so one set's directory would lie
             // inside the other's.
             ASSERT_EQ(cert_util({"set", "add", "mqtt", "--dir", "apps", "--owner", "mqtt", "--group", "mqtt",
                                  "--ca", "root"})
                           .status,
                       0);
         },
         with({"--dir", "apps/web", "--ca", "root"}), 2, "that of the set 'mqtt' ('apps') are the same"},
        {"a chain without a certificate",
         {},
         with({"--dir", "apps/web", "--chain", "inter"}),
         2,
         "--chain needs --cert"},
        {"no certificate at all", {}, with({"--dir", "apps/web"}), 2, "needs --cert or --ca"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lay_out();
        ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
        if (c.arrange) c.arrange();
        // Taken after `arrange`, so the links, folders and sets that the case put there count as
        // the state to be kept.
        std::string before = store_snapshot();
        std::vector<std::string> args = {"set", "add", "web"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome outcome = cert_util(args);
        EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(store_snapshot(), before);
        // With -mindepth 1 the directory itself is not listed, so any output at all is something
        // written through a link.
        EXPECT_EQ(run({"find", outside, "-mindepth", "1"}).out, "");
        run({"rm", "-rf", outside});
    }
}

TEST_F(SetsTest, RemovalOfAUsedCertificateNeedsForce) {
    ASSERT_EQ(add_web().status, 0);
    // A set with a certificate and nothing else: once leaf is gone it names no certificate at all.
    ASSERT_EQ(cert_util(
                  {"set", "add", "api", "--dir", "api", "--owner", "mqtt", "--group", "mqtt", "--cert", "leaf"})
                  .status,
              0);
    std::string before = store_snapshot();
    Outcome refused = cert_util({"remove", "leaf"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("'leaf' is used by the sets 'web', 'api'"), std::string::npos) << refused.err;
    EXPECT_EQ(store_snapshot(), before);

    HookRecorder hooks;
    Outcome forced = cert_util({"remove", "--force", "leaf"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(cert_util({"show", "leaf"}).status, 3);
    test::KeyFileView file(kSetFile, G_KEY_FILE_NONE);
    // Only the reference to the removed id is taken out. That leaves web with a chain but no
    // certificate, and api with neither, two states that `set add` refuses but that `check` at the
    // end of this test accepts with status 0.
    EXPECT_EQ(file.value("web", "cert"), std::nullopt);
    EXPECT_EQ(file.value("web", "chain"), "inter;");
    EXPECT_EQ(file.value("api", "cert"), std::nullopt);
    // Deployed again: without a certificate there is no cert.pem.
    EXPECT_FALSE(test::exists("/etc/certs/apps/web/cert.pem"));
    EXPECT_FALSE(test::exists("/etc/certs/api/cert.pem"));
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/ca.pem"), pem("root"));
    std::vector<std::string> told = hooks.take_lines();
    // Looked for one by one, so that further lines and the order of the sets stay open.
    EXPECT_NE(std::find(told.begin(), told.end(), "@web"), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), "@api"), told.end());
    Outcome audit = cert_util({"check"});
    EXPECT_EQ(audit.status, 0) << audit.out;
}

// Group "cert" may edit the set file: a set that breaks a rule is reported
// by check and refused by a deployment, and nothing of it is written.
TEST_F(SetsTest, AHandEditedSetFileIsReadAsUntrustedInput) {
    struct Case {
        const char *name;
        std::string group;  // the set's group in the file
        const char *finding;
        std::string detail;
    };
    // Most of these files load, and one set in them breaks a rule, which gives a set-refused
    // finding. The last has a key before any group line, which GKeyFile does not parse, so the
    // finding is set-file and about the file as a whole. `gone` is listed beside the installed
    // root: one unknown id is enough to refuse the set.
    const Case cases[] = {
        {"unknown key", "[web]\ndir=apps/web\nowner=web\ngroup=web\nca=root;\nrun=/bin/sh\n", "set-refused",
         "its key 'run' is none of the set file's keys"},
        {"no directory", "[web]\nowner=web\ngroup=web\nca=root;\n", "set-refused", "its key 'dir'"},
        {"a store folder", "[web]\ndir=mgmt/store\nowner=web\ngroup=web\nca=root;\n", "set-refused",
         "a folder of the store's own"},
        {"the store root", "[web]\ndir=\nowner=web\ngroup=web\nca=root;\n", "set-refused",
         "the store root itself is no set's directory"},
        {"a way out of the store", "[web]\ndir=../../tmp\nowner=web\ngroup=web\nca=root;\n", "set-refused",
         "no '.' or '..' part"},
        {"an unknown account", "[web]\ndir=apps/web\nowner=ghost\ngroup=web\nca=root;\n", "set-refused",
         "there is no user 'ghost'"},
        {"an unknown id", "[web]\ndir=apps/web\nowner=web\ngroup=web\nca=root;gone;\n", "set-refused", "'gone'"},
        {"a name that is no set's", "[w b]\ndir=apps/web\nowner=web\ngroup=web\nca=root;\n", "set-refused",
         "letters, digits"},
        {"two sets in one directory",
         "[web]\ndir=apps/web\nowner=web\ngroup=web\nca=root;\n[mqtt]\ndir=apps/web\nowner=mqtt\ngroup=mqtt\n"
         "ca=root;\n",
         "set-refused", "are the same, or one holds the other"},
        {"a file that does not load", "dir=apps/web\n", "set-file", "does not load"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lay_out();
        test::write_file(kSetFile, c.group);
        // Holds the edited file too, so that the last comparison also shows that neither the
        // deployment nor the repair rewrote it.
        std::string before = store_snapshot();
        Outcome deployed = cert_util({"set", "deploy"});
        // The exact status is left open because it depends on the rule: an id that is not
        // installed gives 3, as AnInstallDeploysTheSetsThatWaitForIt shows.
        EXPECT_NE(deployed.status, 0);
        EXPECT_NE(deployed.err.find(c.detail), std::string::npos) << deployed.err;
        Outcome audit = cert_util({"check", "--json"});
        EXPECT_EQ(audit.status, 1);
        bool found = false;
        for (const Fields &finding : json_member_objects(audit.out, "findings"))
            found = found ||
                    (finding.at("kind") == c.finding && finding.at("detail").find(c.detail) != std::string::npos);
        EXPECT_TRUE(found) << audit.out;
        // Nothing here can be mended by the tool, so the finding stays and the status is 1 after a
        // repair as well.
        EXPECT_EQ(cert_util({"check", "--repair"}).status, 1);
        EXPECT_EQ(store_snapshot(), before);
    }
}

// A hand edit may point a set at a folder of root's that no set made: its
// files are not the set's, so they are neither written, removed nor given
// away, and the folder keeps its owner and mode.
TEST_F(SetsTest, AHandEditedSetNeverTakesAFolderOfRoots) {
    const std::string vendor = "/etc/certs/vendor";
    struct Case {
        const char *name;
        const char *sets;  // the set file after the edit
        std::vector<std::string> command;
    };
    // In the last two cases the set names root as its owner, which is also the owner of the
    // folder. A comparison of the owner alone would therefore take the folder for the set's.
    const Case cases[] = {
        {"removed", "[web]\ndir=vendor\nowner=web\ngroup=web\nca=root;\n", {"set", "remove", "web"}},
        {"deployed as root's", "[web]\ndir=vendor\nowner=root\ngroup=cert\ncert=leaf\n", {"set", "deploy", "web"}},
        {"repaired as root's", "[web]\ndir=vendor\nowner=root\ngroup=cert\nca=root;\n", {"check", "--repair"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lay_out();
        ASSERT_EQ(add_web().status, 0);
        ASSERT_EQ(::mkdir(vendor.c_str(), 0755), 0);
        // The files have the names and the mode 0640 of deployed ones, so neither of these tells
        // them from files that the set made.
        for (const char *name : {"cert.pem", "ca.pem"}) {
            test::write_file(vendor + "/" + name, "the vendor's");
            ASSERT_EQ(::chmod((vendor + "/" + name).c_str(), 0640), 0);
        }
        test::write_file(kSetFile, c.sets);
        Outcome outcome = cert_util(c.command);
        // Both outputs are searched, since the three commands need not report on the same one, and
        // only the common start of the message is fixed. The status is not checked; what counts is
        // the folder below.
        EXPECT_NE((outcome.out + outcome.err).find("'/etc/certs/vendor' is "), std::string::npos)
            << outcome.out << outcome.err;
        expect_info(vendor, 0, 0, 0755);
        for (const char *name : {"cert.pem", "ca.pem"}) {
            expect_info(vendor + "/" + name, 0, 0, 0640);
            EXPECT_EQ(test::read_file(vendor + "/" + name), "the vendor's") << name;
        }
        run({"rm", "-rf", vendor});
    }
}

// The set file is never read through a link, nor waited on as a FIFO.
TEST_F(SetsTest, ASetFileThatIsNoRegularFileIsRefused) {
    // The contents are a valid set, so following the link would deploy it, and the refusal can
    // only be due to the link.
    test::write_file(dir / "sets", "[web]\ndir=apps/web\nowner=web\ngroup=web\nca=root;\n");
    struct Case {
        const char *name;
        std::function<int()> make;
        const char *why;
        mode_t type;
    };
    // Opening a FIFO for reading blocks until a writer comes, and none does here: a tool that
    // opened it in the plain way would hang the test instead of failing it.
    const Case cases[] = {
        {"a link", [&] { return ::symlink((dir / "sets").c_str(), kSetFile); }, "it is a symbolic link", S_IFLNK},
        {"a FIFO", [] { return ::mkfifo(kSetFile, 0660); }, "it is a FIFO", S_IFIFO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // symlink and mkfifo fail on a name that exists, so the store has to be laid without a set
        // file before `make` runs.
        lay_out();
        ASSERT_EQ(c.make(), 0);
        Outcome outcome = cert_util({"set", "deploy"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.why), std::string::npos) << outcome.err;
        EXPECT_FALSE(test::exists("/etc/certs/apps"));
        // Nothing is written over it either.
        EXPECT_EQ(add_web().status, 1);
        struct stat st {};
        EXPECT_EQ(::lstat(kSetFile, &st), 0);
        // A new file renamed over the name would make it a regular file, which the type from lstat
        // gives away.
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_FALSE(test::exists("/etc/certs/apps"));
    }
}

// check finds a deployment that differs from the store; --repair deploys it
// again. What it cannot call the set's own is reported and left.
TEST_F(SetsTest, CheckFindsDeploymentsThatDifferAndRepairDeploysThem) {
    ASSERT_EQ(add_web().status, 0);
    test::write_file("/etc/certs/apps/web/cert.pem", "changed");
    // Only the group changes, so the finding has to give 4101:4102 with the right owner in it.
    ASSERT_EQ(::chown("/etc/certs/apps/web/ca.pem", kWebId, kMqttId), 0);
    ASSERT_EQ(::chmod("/etc/certs/apps/web", 0755), 0);

    Outcome audit = cert_util({"check", "--json"});
    EXPECT_EQ(audit.status, 1);
    std::vector<Fields> found = json_member_objects(audit.out, "findings");
    // Three things were changed, but there is one finding for the set, whose detail lists them
    // all.
    ASSERT_EQ(found.size(), 1u) << audit.out;
    EXPECT_EQ(found[0]["kind"], "set-differs");
    EXPECT_EQ(found[0]["subject"], "web");
    for (const char *difference : {"'/etc/certs/apps/web/cert.pem' differs from the store",
                                   "'/etc/certs/apps/web/ca.pem' is owned by 4101:4102, not 4101:4101",
                                   "'/etc/certs/apps/web' has mode 0755, not 0750"})
        EXPECT_NE(found[0]["detail"].find(difference), std::string::npos) << found[0]["detail"];

    Outcome repair = cert_util({"check", "--repair", "--json"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/cert.pem"), pem("leaf") + pem("inter"));
    expect_info("/etc/certs/apps/web/ca.pem", kWebId, kWebId, 0640);
    expect_info("/etc/certs/apps/web", kWebId, kWebId, 0750);

    // A missing directory is made again.
    ASSERT_EQ(run({"rm", "-rf", "/etc/certs/apps/web"}).status, 0);
    EXPECT_EQ(cert_util({"check"}).status, 1);
    EXPECT_EQ(cert_util({"check", "--repair"}).status, 0);
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/ca.pem"), pem("root"));

    // A link at cert.pem is not the set's: reported, never followed or replaced.
    ASSERT_EQ(::unlink("/etc/certs/apps/web/cert.pem"), 0);
    // Run as root, a repair that followed this link would write the certificate into /etc/passwd,
    // and one that replaced it would leave a file of mode 0640, where Linux gives 0777 for a link.
    ASSERT_EQ(::symlink("/etc/passwd", "/etc/certs/apps/web/cert.pem"), 0);
    std::string passwd = test::read_file("/etc/passwd");
    Outcome refused = cert_util({"check", "--repair"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("set-refused"), std::string::npos) << refused.out;
    EXPECT_EQ(test::read_file("/etc/passwd"), passwd);
    EXPECT_EQ(link_info("/etc/certs/apps/web/cert.pem").mode, 0777u);  // still the link
}

// A set that names a certificate not yet installed is deployed by the
// install that brings it.
TEST_F(SetsTest, AnInstallDeploysTheSetsThatWaitForIt) {
    // Written by hand because `set add` refuses an id that is not installed.
    test::write_file(kSetFile, "[web]\ndir=apps/web\nowner=web\ngroup=web\nca=root;later;\n");
    // root is installed, yet no part of the set is deployed while `later` is missing: not even its
    // directory is made.
    EXPECT_EQ(cert_util({"set", "deploy"}).status, 3);
    EXPECT_FALSE(test::exists("/etc/certs/apps"));
    std::string later = make_certificate(dir, "later", "ec", "/CN=later", {"-pkeyopt", "ec_paramgen_curve:P-256"});
    Outcome installed = cert_util({"install", "--type", "ca", "later", later});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_NE(installed.err.find("deployed the set 'web' again"), std::string::npos) << installed.err;
    // The order is that of the list in the set file, with the newcomer second.
    EXPECT_EQ(test::read_file("/etc/certs/apps/web/ca.pem"), pem("root") + pem("later"));
}

}  // namespace
}  // namespace tooltest
