// What an audit of the store finds, and how a finding may be mended.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tool {

struct Finding {
    std::string kind;     // "orphan-file"
    std::string subject;  // an id or a path
    std::string detail;   // for a person; it never quotes what a file holds
    std::string aspect;   // tells apart findings of one kind and subject ("owner", "mode")
    // What a second audit must see the same before the finding is repaired:
    // the stamps of the files that it is about.
    std::string evidence;
    std::function<bool()> repair;  // empty when only a person can decide
    // The repair rewrites the key files through the library, so it runs only
    // while they are as the audit saw them.
    bool rewrites_key_files = false;

    // The fault, however it looks.
    std::string key() const { return kind + '\n' + subject + '\n' + aspect; }
    // The fault as this audit saw it.
    std::string sight() const { return key() + '\n' + detail + '\n' + evidence; }
};

struct Audit {
    std::vector<Finding> findings;

    Finding &add(std::string kind, std::string subject, std::string detail) {
        Finding finding;
        finding.kind = std::move(kind);
        finding.subject = std::move(subject);
        finding.detail = std::move(detail);
        return findings.emplace_back(std::move(finding));
    }
};

// The file names that index entries give, to tell the files that belong to
// an entry from those that do not.
struct NamedFiles {
    std::set<std::string> names;     // every name an entry gives, whatever folder it is in
    std::set<std::string> paths;     // the files of entries whose folder is known
    std::set<std::string> anywhere;  // names of entries whose folder is not known
    // False when an entry's file name does not read: then no file can be
    // said to be named by none.
    bool complete = true;

    bool names_file(const std::string &dir, const std::string &name) const {
        return paths.count(dir + name) || anywhere.count(name);
    }
};

}  // namespace tool
