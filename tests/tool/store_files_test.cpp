// The type folders and the certificate files in them, as the group that may
// write the store can shape them: a folder replaced by a link or a mount, an
// entry that names one of the store's own files, a link or a FIFO where a
// certificate file should be. Every command runs under `timeout`, so that a
// tool that blocks on a FIFO fails the test instead of hanging it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "tool_support.h"

namespace tooltest {
namespace {

constexpr int kTimedOut = 124;  // the exit status of timeout(1) when it stopped the tool

Outcome bounded(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"timeout", "10", CERT_UTIL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// The "kind" of each finding of `check --json` whose subject is `subject`.
std::vector<std::string> kinds_of(const std::string &json, const std::string &subject) {
    std::vector<std::string> kinds;
    for (Fields &finding : json_member_objects(json, "findings"))
        if (finding["subject"] == subject) kinds.push_back(finding["kind"]);
    return kinds;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The names and bytes of the files in a folder, through a link if it is one.
std::string folder_contents(const std::string &folder) {
    std::vector<std::string> names;
    if (GDir *handle = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(handle)) names.emplace_back(name);
        g_dir_close(handle);
    }
    std::sort(names.begin(), names.end());
    std::string contents;
    for (const std::string &name : names) contents += name + "\n" + test::read_file(folder + "/" + name) + "\n";
    return contents;
}

std::string directory_of(const std::string &path) { return path.substr(0, path.rfind('/')); }

class StoreFilesTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        root = sign_certificate(dir, "root", "/CN=Files Root", dir / "root.pem", "20250101000000Z",
                                "20450101000000Z", true);
        leaf = sign_certificate(dir, "leaf", "/CN=files leaf", root, "20260101000000Z", "20300101000000Z");
        other = make_certificate(dir, "other", "ec", "/CN=other", {"-pkeyopt", "ec_paramgen_curve:P-256"});
    }

    // Points the index entry of `id` to `file`.
    static void name_in_index(const std::string &id, const std::string &file) {
        std::string index = test::read_file(cert_util_get_cert_conf_full());
        std::string line = id + "=" + id + ".pem\n";
        std::size_t at = index.find(line);
        ASSERT_NE(at, std::string::npos) << index;
        test::write_file(cert_util_get_cert_conf_full(), index.replace(at, line.size(), id + "=" + file + "\n"));
    }

    TempDir dir;
    std::string root, leaf, other;
};

// A type folder, or "mgmt/" above them, that is a link or a mount of another
// file system: no command goes through it, and check names it.
TEST_F(StoreFilesTest, AFolderThatIsALinkOrAnotherFileSystemIsRefused) {
    const std::string outside = "/etc/outside";
    struct Case {
        const char *folder;  // below /etc/certs/
        const char *type;
        bool mounted;  // else replaced by a link to `outside`
        const char *kind;
    } cases[] = {
        {"mgmt/ca", "ca", false, "not-a-directory"},
        {"mgmt/trusted", "trusted", false, "not-a-directory"},
        {"mgmt/store", "cert", false, "not-a-directory"},
        {"mgmt", "ca", false, "not-a-directory"},
        {"mgmt/trusted", "trusted", true, "other-file-system"},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.folder) + (c.mounted ? " mounted" : " linked");
        test::reset_store();
        ASSERT_EQ(cert_util({"install", "--type", c.type, "a", root}).status, 0) << what;
        std::string folder = std::string("/etc/certs/") + c.folder;
        std::string file = std::string(cert_util_get_cert_root_path()) + "mgmt/" +
                           (c.type == std::string("cert") ? "store" : c.type) + "/a.pem";
        std::string index = test::read_file(cert_util_get_cert_conf_full());
        std::string certificate = test::read_file(file);
        if (c.mounted) {
            ASSERT_EQ(run({"mount", "-t", "tmpfs", "tmpfs", folder}).status, 0) << what;
            test::write_file(file, certificate);
        } else {
            ASSERT_EQ(std::rename(folder.c_str(), outside.c_str()), 0) << what;
            ASSERT_EQ(::symlink(outside.c_str(), folder.c_str()), 0) << what;
        }
        // A link is not followed by the snapshot: what lies behind it is compared on its own.
        std::string before = store_snapshot(), behind = folder_contents(directory_of(file));
        std::string import_folder = dir / "import";
        ASSERT_EQ(g_mkdir_with_parents(import_folder.c_str(), 0755), 0);
        test::write_file(import_folder + "/other.pem", test::read_file(other));

        Outcome remove = bounded({"remove", "a"});
        EXPECT_EQ(remove.status, 1) << what << remove.out;
        EXPECT_TRUE(contains(remove.err, c.mounted ? "another file system" : "symbolic link")) << what << remove.err;
        EXPECT_EQ(test::read_file(file), certificate) << what;
        EXPECT_EQ(test::read_file(cert_util_get_cert_conf_full()), index) << what;

        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"install", "--type", c.type, "b", other},
              std::vector<std::string>{"import", "--type", c.type, import_folder}}) {
            Outcome changed = bounded(args);
            EXPECT_EQ(changed.status, 1) << what << " " << args[0] << changed.out;
            EXPECT_TRUE(contains(changed.err, folder)) << what << " " << args[0] << changed.err;
        }
        EXPECT_EQ(store_snapshot(), before) << what;
        EXPECT_EQ(folder_contents(directory_of(file)), behind) << what;

        Outcome check = bounded({"check", "--json"});
        EXPECT_EQ(check.status, 1) << what;
        std::vector<std::string> kinds = kinds_of(check.out, folder + "/");
        EXPECT_EQ(kinds, std::vector<std::string>{c.kind}) << what << check.out;

        if (c.type != std::string("cert")) {
            Outcome verify = bounded({"verify", leaf});
            EXPECT_EQ(verify.status, 1) << what << verify.out;
            EXPECT_TRUE(contains(verify.err, folder)) << what << verify.err;
        }

        if (c.mounted) {
            EXPECT_EQ(run({"umount", folder}).status, 0) << what;
        } else {
            ASSERT_EQ(::unlink(folder.c_str()), 0) << what;
            ASSERT_EQ(std::rename(outside.c_str(), folder.c_str()), 0) << what;
        }
        run({"rm", "-rf", import_folder});
    }
}

// An entry may name anything in its type's folder; only a regular ".pem"
// file that is none of the store's own files is a certificate file. Nothing
// else is opened or removed: remove takes the entry and the record and says
// that the file was left, check names it, verify takes no anchor from it.
TEST_F(StoreFilesTest, AnEntryThatNamesNoCertificateFileNeverHasItOpenedNorRemoved) {
    const std::string victim = "/etc/victim.pem";
    struct Case {
        const char *what;
        const char *type;
        const char *file;
        std::function<void(const std::string &path)> make;  // lays what the entry names
        const char *kind;
    } cases[] = {
        {"the index", "cert", "certificates.conf", nullptr, "not-a-certificate-file"},
        {"another file of the store", "cert", "install_ca_certificates",
         [](const std::string &path) { test::write_file(path, "kept\n"); }, "not-a-certificate-file"},
        {"a file without .pem", "ca", "notes.txt", [](const std::string &path) { test::write_file(path, "kept\n"); },
         "not-a-certificate-file"},
        {"a link", "ca", "link.pem",
         [&](const std::string &path) { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); },
         "not-a-regular-file"},
        {"a FIFO", "ca", "fifo.pem", [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         "not-a-regular-file"},
    };
    for (const Case &c : cases) {
        test::reset_store();
        // The victim is the certificate itself, so that reading it through the link would find nothing amiss.
        test::write_file(victim, test::read_file(root));
        ASSERT_EQ(cert_util({"install", "--type", c.type, "v", root}).status, 0) << c.what;
        std::string folder = c.type == std::string("cert") ? cert_util_get_cert_conf_path()
                                                           : cert_util_get_ca_path();
        ASSERT_EQ(::unlink((folder + "v.pem").c_str()), 0);
        std::string path = folder + c.file;
        if (c.make) c.make(path);
        name_in_index("v", c.file);
        std::string kept = store_snapshot();

        Outcome check = bounded({"check", "--json"});
        EXPECT_EQ(check.status, 1) << c.what << check.err;
        EXPECT_EQ(kinds_of(check.out, "v"), std::vector<std::string>{c.kind}) << c.what << check.out;

        if (c.type == std::string("ca")) {
            Outcome verify = bounded({"verify", leaf});
            EXPECT_EQ(verify.status, 1) << c.what << verify.out;
            EXPECT_TRUE(contains(verify.err, "'v' is no trust anchor")) << c.what << verify.err;
        }
        EXPECT_EQ(store_snapshot(), kept) << c.what;

        Outcome remove = bounded({"remove", "v"});
        EXPECT_EQ(remove.status, 1) << c.what << remove.out;
        EXPECT_TRUE(contains(remove.err, "'" + path + "' is left")) << c.what << remove.err;
        EXPECT_TRUE(test::exists(path)) << c.what;
        EXPECT_EQ(test::read_file(victim), test::read_file(root)) << c.what;
        EXPECT_TRUE(test::exists(cert_util_get_cert_conf_full())) << c.what;
        EXPECT_EQ(cert_util({"show", "v"}).status, 3) << c.what;
        EXPECT_TRUE(json_objects(cert_util({"list", "--json"}).out).empty()) << c.what;
    }
}

// A key file that group "cert" replaced by a link to a file of root's, a hard
// link to one, or a FIFO: the library reads a key file through a link (an
// install then copies root's file into the store, for the group to read)
// and waits on a FIFO. No command but check hands it to the library: each
// fails at once, names it, and changes nothing.
TEST_F(StoreFilesTest, AKeyFileThatIsNoPlainFileIsHandedToNoCommand) {
    const std::string secret = "/etc/cert-util-test-secret.conf";
    const std::string secret_text = "[Certificates]\nsecret=hunter2\n";  // loads as either key file
    struct Plant {
        const char *what;
        std::function<int(const std::string &path)> make;
    } const plants[] = {
        {"a link", [&](const std::string &path) { return ::symlink(secret.c_str(), path.c_str()); }},
        {"a hard link", [&](const std::string &path) { return ::link(secret.c_str(), path.c_str()); }},
        {"a FIFO", [](const std::string &path) { return ::mkfifo(path.c_str(), 0660); }},
    };
    std::string import_folder = dir / "import";
    ASSERT_EQ(g_mkdir_with_parents(import_folder.c_str(), 0755), 0);
    test::write_file(import_folder + "/other.pem", test::read_file(other));
    const std::vector<std::string> commands[] = {
        {"list"},
        {"list", "--json"},
        {"show", "a"},
        {"export", "a"},
        {"verify", leaf},
        {"install", "--type", "ca", "b", other},
        {"import", "--type", "ca", import_folder},
        {"remove", "a"},
        {"replace", "a", other},
        {"set", "list"},
        {"set", "deploy"},
        {"crl", "list"},
        {"crl", "remove", "a"},
        {"publish"},
    };
    for (const char *key_file : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()}) {
        for (const Plant &plant : plants) {
            std::string what = std::string(key_file) + " as " + plant.what;
            test::reset_store();
            ASSERT_EQ(cert_util({"install", "--type", "ca", "a", root}).status, 0) << what;
            test::write_file(secret, secret_text);
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
            ASSERT_EQ(::unlink(key_file), 0);
            ASSERT_EQ(plant.make(key_file), 0) << what;
            std::string before = store_snapshot();

            for (const std::vector<std::string> &args : commands) {
                Outcome outcome = bounded(args);
                EXPECT_EQ(outcome.status, 1) << what << ": " << args[0] << outcome.out;
                EXPECT_TRUE(contains(outcome.err, key_file)) << what << ": " << args[0] << "\n" << outcome.err;
                EXPECT_FALSE(contains(outcome.out + outcome.err, "hunter2")) << what << ": " << args[0];
            }
            EXPECT_EQ(store_snapshot(), before) << what;
            EXPECT_EQ(test::read_file(secret), secret_text) << what;
            EXPECT_EQ(test::file_info(secret).mode, 0600u) << what;
            ::unlink(secret.c_str());
        }
    }
}

// A FIFO among an import folder's files, or given as the input file: read
// with a blocking open, it held the tool (and import's exclusive lock) until
// a writer came.
TEST_F(StoreFilesTest, AFifoGivenAsInputIsRefusedAtOnce) {
    std::string folder = dir / "import";
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0755), 0);
    test::write_file(folder + "/a.pem", test::read_file(other));
    std::string fifo = folder + "/b.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    Outcome import = bounded({"import", folder});
    EXPECT_EQ(import.status, 1) << import.err;
    EXPECT_TRUE(contains(import.out, "installed  'other'")) << import.out;
    EXPECT_TRUE(contains(import.err, "failed     " + fifo + ": '" + fifo + "' is not a regular file")) << import.err;
    EXPECT_TRUE(contains(import.out, "1 installed, 0 skipped (already installed), 1 failed")) << import.out;

    struct Case {
        std::vector<std::string> args;
    } cases[] = {{{"install", "b", fifo}}, {{"verify", fifo}}, {{"import", fifo}}};
    for (const Case &c : cases) {
        Outcome refused = bounded(c.args);
        EXPECT_EQ(refused.status, 2) << c.args[0] << refused.out;
        EXPECT_TRUE(contains(refused.err, "'" + fifo + "' is not a regular file")) << c.args[0] << refused.err;
    }
}

// The user's own input may come through a link or a pipe on standard input.
TEST_F(StoreFilesTest, InputThroughALinkOrStandardInputIsRead) {
    std::string link = dir / "link.pem";
    ASSERT_EQ(::symlink(root.c_str(), link.c_str()), 0);
    Outcome linked = bounded({"install", "--type", "ca", "linked", link});
    EXPECT_EQ(linked.status, 0) << linked.err;
    Outcome piped = run(
        {"timeout", "10", "sh", "-c", "cat \"$1\" | \"$0\" install piped -", CERT_UTIL_BINARY, other});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(certificate_files(),
              (std::vector<std::string>{"/etc/certs/mgmt/ca/linked.pem", "/etc/certs/mgmt/store/piped.pem"}));
}

}  // namespace
}  // namespace tooltest
