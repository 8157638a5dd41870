// Publishing the trust: the CA file and the OpenSSL hashed directory, each
// replaced as a whole, and the hooks told what changed.
#pragma once

#include <string>
#include <vector>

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

// The files of the store that the published trust is made from (the index,
// the properties store, the revocation lists), each replaced whole by every
// change of it: what a command changed is told by them, and the systemd path
// unit watches the same.
std::vector<std::string> trust_sources();

// What the trust sources hold at one moment: two stamps differ when a source
// changed between them, not when a change was undone (a refused install may
// write the index and take its entry out again).
std::string trust_sources_stamp();

}  // namespace tool
