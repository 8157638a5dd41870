// A set's files in its directory below the store root.
//
// The levels above a set's directory are root's and writable by root alone
// (made so where missing), so that no other account can swap one of them
// for a link between a look and a step; a level that is not is in the way.
// The directory itself is the set's owner's and group's, mode 0750: it is
// made, or given to them, by the library's target-directory function, in a
// call that changes nothing above it. "cert.pem" and "ca.pem" in it are the
// set's owner's and group's, mode 0640, each replaced by rename. Every level
// is opened from the store root down without following a link, and the
// files are looked at and written relative to the directory's descriptor.
// A link or a file of another account at a name that the set writes is in
// the way and is never followed; the other files of the folder are left
// alone.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tool {

inline constexpr char kCertFileName[] = "cert.pem";  // the certificate, then its chain
inline constexpr char kCaFileName[] = "ca.pem";      // the certificates that the application trusts

struct Deployment {
    std::string dir;  // relative to the store root
    uid_t uid;
    gid_t gid;
    std::optional<std::string> cert_text, ca_text;  // nullopt: no such file
    // Who owned the set's directory and files before its owner changed;
    // `uid` otherwise. Their files are the set's to replace.
    uid_t former_uid;
};

// The full path of a set's directory.
std::string set_directory_path(const std::string &dir);

struct Examination {
    std::string in_the_way;                // what keeps the set from being deployed; "" for nothing
    std::vector<std::string> differences;  // what a deployment would change, for people
    bool deployed() const { return in_the_way.empty() && differences.empty(); }
};

// Looks at what is in place, changing nothing.
Examination examine_deployment(const Deployment &deployment);

// Makes what is in place the deployment, writing only what differs; nothing
// is written when something is in the way. False, with the reason.
bool deploy(const Deployment &deployment, bool &changed, std::string &why);

// Takes a set's files away, and its directory with the levels above that it
// leaves empty (the store root never). Files of the folder that the set did
// not make stay, and so does the folder then: `left` says so. `uid` is the
// set's owner, or -1 where that account is gone. False, with the reason.
bool undeploy(const std::string &dir, uid_t uid, bool &changed, std::vector<std::string> &left, std::string &why);

}  // namespace tool
