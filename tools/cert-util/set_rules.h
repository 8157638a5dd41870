// A certificate set: what one application gets of the store, and the rules
// that every set keeps, wherever it comes from. The set file may be edited
// by group "cert", so its sets are held to these rules on every use.
#pragma once

#include <string>
#include <vector>

namespace tool {

struct CertificateSet {
    std::string name;
    std::string dir;  // relative to the store root, as the target-directory functions take it
    std::string owner, group;
    std::string cert;                // "" for none
    std::vector<std::string> chain;  // sent after the certificate
    std::vector<std::string> ca;     // the certificates it trusts

    // Every id that it names, each once, in the order cert, chain, ca.
    std::vector<std::string> ids() const;
    bool uses(const std::string &id) const;

    bool operator==(const CertificateSet &) const = default;
};

// A set's name: letters, digits, "." , "_" and "-", at most 64, the first a
// letter or a digit. It is a key-file group, a hook line and a word in
// messages, so nothing else is let in.
bool set_name_acceptable(const std::string &name, std::string &why);

// A set's directory: components that are portable file names ("." and ".."
// refused), separated by single "/", neither the store root nor one of the
// store's own folders ("mgmt/" and below), nor the published trust folder
// (and below), nor a folder above one of them.
bool set_directory_acceptable(const std::string &dir, std::string &why);

// Whether two directory names are the same folder, or one lies below the
// other: two sets never share their files, and no set's folder, which its
// owner may write, lies above another's.
bool directories_overlap(const std::string &a, const std::string &b);

// The mode of a set's directory: the permission digits of the library's
// application permission (750) read as octal.
unsigned application_directory_mode();

}  // namespace tool
