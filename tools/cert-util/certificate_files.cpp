#include "certificate_files.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "cert_util.h"
#include "descriptor_io.h"
#include "diagnostics.h"
#include "handles.h"
#include "unique_fd.h"

namespace tool {
namespace {

constexpr mode_t kCertificateFileMode = 0644;
constexpr int kNameAttempts = 100;

// A certificate file is written under STEM and this, its X's made unique,
// before it gets its name.
constexpr char kTemporaryTemplate[] = ".pem.XXXXXX";

void sync_directory(const std::string &dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// The text, owner and mode of a new file, on the disc; errno tells a failure.
bool fill_file(int fd, const std::string &text, const std::string &path) {
    if (!write_all(fd, text)) return false;
    // As for the key files, an owner that cannot be set is reported, not fatal.
    if (::fchown(fd, cert_util_uid_wsd(), cert_util_gid_cert()) != 0)
        report("warning: cannot give '%s' to wsd:cert: %s", path.c_str(), g_strerror(errno));
    return ::fchmod(fd, kCertificateFileMode) == 0 && ::fsync(fd) == 0;
}

// Links a file to the first of "STEM.pem", "STEM-2.pem" ... that is free.
// errno tells a failure.
bool link_to_free_name(const std::string &file, const std::string &dir, const std::string &stem, std::string &name) {
    for (int n = 1; n <= kNameAttempts; ++n) {
        name = stem;
        if (n > 1) name.append("-").append(std::to_string(n));
        name += ".pem";
        if (::link(file.c_str(), (dir + name).c_str()) == 0) return true;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

const std::array<CertificateType, 3> &certificate_types() {
    static const std::array<CertificateType, 3> types = {{
        {cert_util_type_cert(), cert_util_get_cert_conf_path()},
        {cert_util_type_ca(), cert_util_get_ca_path()},
        {cert_util_type_trusted(), cert_util_get_trusted_path()},
    }};
    return types;
}

const char *type_directory(const std::string &type) {
    for (const CertificateType &known : certificate_types())
        if (type == known.name) return known.directory;
    return nullptr;
}

std::string directory_of(const std::string &path) {
    Text dir(g_path_get_dirname(path.c_str()));
    return std::string(dir.get()) + "/";
}

bool certificate_path(const std::string &type, const std::string &file, std::string &path, std::string &why) {
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos)
        return refuse(why, "its file name '" + file + "' is not a plain file name in its type's directory");
    const char *dir = type_directory(type);
    if (!dir) return refuse(why, "its type '" + type + "' is none of cert, ca and trusted");
    path = dir + file;
    return true;
}

bool is_temporary_certificate_file(const std::string &name) {
    // A stem, the template's text before its X's, then as many characters as it has X's.
    const std::string_view suffix(kTemporaryTemplate);
    const std::string_view fixed = suffix.substr(0, suffix.find('X'));
    return name.size() > suffix.size() &&
           std::string_view(name).substr(name.size() - suffix.size(), fixed.size()) == fixed;
}

bool write_certificate_file(const std::string &dir, const std::string &stem, const std::string &text,
                            std::string &name, std::string &why) {
    // A temporary file beside it, complete with owner and mode, gets its name by a link.
    std::string temporary = dir + stem + kTemporaryTemplate;
    UniqueFd fd(g_mkstemp_full(temporary.data(), O_RDWR | O_CLOEXEC, 0600));
    if (!fd) return refuse(why, g_strerror(errno));

    bool filled = fill_file(fd.get(), text, dir + stem + ".pem");
    int failure = filled ? 0 : errno;
    if (::close(fd.release()) != 0 && !failure) failure = errno;
    if (!failure && !link_to_free_name(temporary, dir, stem, name)) failure = errno;
    ::unlink(temporary.c_str());
    if (failure) return refuse(why, g_strerror(failure));
    sync_directory(dir);
    return true;
}

std::string file_stem_for(const std::string &id, const std::string &fingerprint) {
    return cert_util_is_posix_portable_filename((id + ".pem").c_str()) ? id : fingerprint;
}

bool remove_certificate_file(const std::string &path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    sync_directory(directory_of(path));
    return true;
}

}  // namespace tool
