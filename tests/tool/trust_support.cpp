/*
 * Issues CA and leaf certificates for the trust tests and observes a folder or a verification from
 * outside. The pair from make_ca() signs in make_leaf(), whose certificate openssl_verify() can
 * then check, while stat_below() walks a tree through names_in().
 */
#include "trust_support.h"

#include <sys/stat.h>

#include <glib.h>
#include <gtest/gtest.h>

namespace tooltest {

TestCertificate make_ca(const TempDir &dir, const std::string &name, const std::string &subject) {
    std::string pem = make_certificate(dir, name, "ec", subject,
                                       {"-pkeyopt", "ec_paramgen_curve:P-256", "-addext",
                                        "basicConstraints=critical,CA:TRUE", "-addext",
                                        "keyUsage=critical,keyCertSign,cRLSign"});
    return {pem, dir / (name + ".key")};
}

TestCertificate make_leaf(const TempDir &dir, const std::string &name, const TestCertificate &ca) {
    TestCertificate leaf{dir / (name + ".pem"), dir / (name + ".key")};
    std::string request = dir / (name + ".csr"), extensions = dir / (name + ".ext");
    // Clients connect to the address itself, so it has to be among the alternative names. The
    // extensions are handed over at signing, not put in the request.
    test::write_file(extensions, "subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\n");
    openssl({"req", "-new", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-keyout", leaf.key,
             "-subj", "/CN=127.0.0.1", "-out", request});
    openssl({"x509", "-req", "-in", request, "-CA", ca.pem, "-CAkey", ca.key, "-days", "30", "-extfile", extensions,
             "-out", leaf.pem});
    return leaf;
}

int openssl_verify(const std::string &option, const std::string &trust, const std::string &leaf) {
    // A refusal is a normal answer here, so the status comes back unchecked: 0 means verified.
    return run({"openssl", "verify", option, trust, leaf}).status;
}

std::map<std::string, std::string> stat_below(const std::string &folder) {
    std::map<std::string, std::string> found;
    std::vector<std::string> pending = {folder};
    while (!pending.empty()) {
        std::string path = pending.back();
        pending.pop_back();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        // The inode reveals a file replaced by an identical one. These strings are for equality
        // only: nanoseconds are not padded and the mode is decimal, 0644 showing as 420.
        found[path] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_uid) + ":" +
                      std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777);
        // Since lstat does not follow links, a link to a directory is recorded but not entered,
        // and the walk cannot loop.
        if (S_ISDIR(st.st_mode))
            for (const std::string &name : names_in(path)) pending.push_back(path + "/" + name);
    }
    return found;
}

std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    // A folder that cannot be opened gives the same empty set as an empty one.
    if (GDir *dir = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(dir)) names.insert(name);
        g_dir_close(dir);
    }
    return names;
}

}  // namespace tooltest
