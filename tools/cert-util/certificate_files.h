// The type folders of the store and the certificate files in them.
#pragma once

#include <array>
#include <string>

namespace tool {

struct CertificateType {
    const char *name;       // "ca"
    const char *directory;  // "/etc/certs/mgmt/ca/"
};
// The three types and their certificate directories, as the library names them.
const std::array<CertificateType, 3> &certificate_types();

// The certificate directory of a type, or nullptr for a name that is no type.
const char *type_directory(const std::string &type);

// The directory of a path, with a "/" at its end.
std::string directory_of(const std::string &path);

// Full path of the certificate file that an index entry names, in the
// directory of its type. False, with the reason, for a type that is none of
// the three, and for a name that is not a plain file name ("", ".", "..", or
// one with a "/"): the index is writable by a group, so a name such as
// "../../etc/x" must never be opened or removed.
bool certificate_path(const std::string &type, const std::string &file, std::string &path, std::string &why);

// Whether a name in a type directory is that of a certificate file whose
// write was cut short before it got its name.
bool is_temporary_certificate_file(const std::string &name);

// Writes a new certificate file in `dir` whole in one step, under the first
// free name of "STEM.pem", "STEM-2.pem" ...; a name that is taken is never
// replaced. Gives back the name taken, or false with the reason.
bool write_certificate_file(const std::string &dir, const std::string &stem, const std::string &text,
                            std::string &name, std::string &why);

// The stem of a certificate's file name: its id where that makes a
// portable name, else its fingerprint.
std::string file_stem_for(const std::string &id, const std::string &fingerprint);

// Removes a certificate file and makes the removal durable; a file that is
// gone already is no failure. False, with errno set, otherwise.
bool remove_certificate_file(const std::string &path);

}  // namespace tool
