// Test CAs and leaves made with the openssl command, and views of the
// published trust.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tool_support.h"

namespace tooltest {

inline constexpr char kBundle[] = "/etc/certs/trust/ca-bundle.pem";
inline constexpr char kHashedDir[] = "/etc/certs/trust/openssl";

struct TestCertificate {
    std::string pem;  // the certificate file
    std::string key;  // its key file
};

// A self-signed CA certificate (EC P-256) with this subject.
TestCertificate make_ca(const TempDir &dir, const std::string &name, const std::string &subject);
// A leaf for 127.0.0.1 (also its subjectAltName) signed by `ca`.
TestCertificate make_leaf(const TempDir &dir, const std::string &name, const TestCertificate &ca);

// `openssl verify` of `leaf` with "-CAfile FILE" or "-CApath DIR": its exit status.
int openssl_verify(const std::string &option, const std::string &trust, const std::string &leaf);

// Every entry below a folder: name -> inode, modification time, owner, mode.
std::map<std::string, std::string> stat_below(const std::string &folder);

// The names in a folder, "." and ".." left out.
std::set<std::string> names_in(const std::string &folder);

}  // namespace tooltest
