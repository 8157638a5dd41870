// The fixture of every test that touches the store: a freshly laid store,
// a clear error state and a capture of what the library logs.
#pragma once

#include <string>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "sandbox.h"

namespace test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    LogCapture log;
};

struct FileInfo {
    uid_t uid;
    gid_t gid;
    mode_t mode;  // permission bits only
};

bool exists(const std::string &path);
FileInfo file_info(const std::string &path);
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);

}  // namespace test
