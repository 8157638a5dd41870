/*
 * Gives each test a newly laid store with empty error and log state, plus small file helpers.
 */
#include "store_fixture.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "cert_util.h"

namespace test {

void StoreTest::SetUp() {
    reset_store();
    cert_util_clear_error();
    log.clear();
}

void StoreTest::TearDown() { cert_util_clear_error(); }

bool exists(const std::string &path) {
    struct stat st {};
    // lstat() does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

FileInfo file_info(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) ADD_FAILURE() << "cannot stat " << path;
    // A regular file's 0100660 becomes 0660; set-id and sticky bits stay.
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

std::string read_file(const std::string &path) {
    // A file that cannot be opened reads as an empty string, with no test failure.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace test
