// Helpers of the file-system tests: laying files with given owners and
// editing the sandbox's account files.
#pragma once

#include <cerrno>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "child_checks.h"
#include "store_fixture.h"

namespace test {

inline const std::string kRoot = "/etc/certs/";

inline void make_file(const std::string &path, uid_t uid, gid_t gid, mode_t mode, const std::string &content = "") {
    write_file(path, content);
    if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0)
        ADD_FAILURE() << "cannot lay " << path;
}

inline void make_dir(const std::string &path, uid_t uid = 0, gid_t gid = 0, mode_t mode = 0755) {
    if ((::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) || ::chown(path.c_str(), uid, gid) != 0 ||
        ::chmod(path.c_str(), mode) != 0)
        ADD_FAILURE() << "cannot lay " << path;
}

// Removes every line that starts with `prefix` from an account file.
inline void remove_account(const std::string &file, const std::string &prefix) {
    std::istringstream in(read_file(file));
    std::string kept, line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) != 0) kept += line + "\n";
    write_file(file, kept);
}

inline void add_account(const std::string &file, const std::string &line) {
    write_file(file, read_file(file) + line + "\n");
}

}  // namespace test
