// Running cert-util and the openssl command in the test's sandbox, and
// reading back what they say and what they leave in the store.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace tooltest {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program (looked up in PATH) and waits for it.
Outcome run(const std::vector<std::string> &argv);
// Runs cert-util with the arguments.
Outcome cert_util(const std::vector<std::string> &args);
// Runs openssl with the arguments and fails the test when it fails.
std::string openssl(const std::vector<std::string> &args);

// A directory for the test's certificates, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes a self-signed certificate with `openssl req -x509`, a fresh key of
// `key` ("rsa:2048", "ec", "ed25519") and the further req arguments; the
// PEM file's path.
std::string make_certificate(const TempDir &dir, const std::string &name, const std::string &key,
                             const std::string &subject, const std::vector<std::string> &more = {});
// Makes a certificate for `subject` signed by the certificate `issuer` (its
// key beside it as NAME.key), valid from `start` to `end` (YYYYMMDDHHMMSSZ).
std::string sign_certificate(const TempDir &dir, const std::string &name, const std::string &subject,
                             const std::string &issuer, const std::string &start, const std::string &end,
                             bool ca = false);

// Makes a DER certificate with `openssl asn1parse -genconf` whose subject
// and issuer are the one common name given, of any length (openssl req keeps
// to the name limits); its key and signature are not usable, and its outer
// signature algorithm (sha384WithRSAEncryption) is not the one that its body
// names (sha256WithRSAEncryption).
std::string make_raw_certificate(const TempDir &dir, const std::string &name, const std::string &common_name);

// A bind mount of a path onto itself, read-only if asked, for the life of
// the object: writes through it fail as they would on a read-only file
// system, and a file cannot be renamed over it.
class BindMount {
public:
    BindMount(const std::string &path, bool read_only);
    ~BindMount();
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

private:
    std::string path_;
};

// Adds a user and a group of the same name and id to the sandbox's account
// files, as useradd would.
void add_account(const std::string &name, unsigned id);

// A hook in the tool's hooks folder that keeps the lines that it is told, one
// run after the other, for the life of the object; the folder goes with it.
class HookRecorder {
public:
    HookRecorder();
    ~HookRecorder();
    HookRecorder(const HookRecorder &) = delete;
    HookRecorder &operator=(const HookRecorder &) = delete;
    // Every line told so far, in order; forgotten after the call.
    std::vector<std::string> take_lines();

private:
    TempDir dir_;
};

using Fields = std::map<std::string, std::string>;

// The 24 record fields after "type" of a certificate file as the openssl
// command prints them; "key_len" only where openssl prints a size.
Fields openssl_fields(const std::string &certificate);
// Every string member of a JSON object, or of each object of a JSON array.
Fields json_fields(const std::string &json);
std::vector<Fields> json_objects(const std::string &json);
// The objects of the array `member` of a JSON object.
std::vector<Fields> json_member_objects(const std::string &json, const char *member);

// Everything below /etc/certs: each path with owner, mode and bytes.
std::string store_snapshot();

// Sets a file's times back, as if it had been written `seconds` ago; a link
// itself, not its target.
void backdate(const std::string &path, int seconds);

// The certificate files below the three type directories.
std::vector<std::string> certificate_files();

// The fixture: a freshly laid store for every test.
class ToolTest : public test::StoreTest {};

}  // namespace tooltest
