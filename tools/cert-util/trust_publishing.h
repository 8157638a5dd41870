// Publishing the trust: the CA file and the OpenSSL hashed directory, each
// replaced as a whole, and the hooks told what changed.
#pragma once

#include <string>

namespace tool {

struct TrustTargets {
    std::string bundle;  // the CA file
    std::string dir;     // the hashed directory: a link to its current generation
};

// "/etc/certs/trust/ca-bundle.pem" and "/etc/certs/trust/openssl".
TrustTargets default_trust_targets();

struct PublishRequest {
    TrustTargets targets = default_trust_targets();
    bool report = false;  // what changed, on standard output: for the publish command itself
    bool json = false;    // with `report`, as JSON
};

// Publishes the store's trust set (trust_set.h) to the targets, under the
// store lock that the caller holds exclusively. Writes only what differs from
// what is published; the CA file is replaced by rename and the directory is
// switched from one complete generation to the next. Runs the hooks when
// anything was written. Reports every failure and returns the exit status:
// 1 also when an item was left out or a hook failed.
int publish_trust(const PublishRequest &request = {});

}  // namespace tool
