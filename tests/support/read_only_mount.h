// A path made read-only for the life of the object by a bind mount of it
// onto itself, as a read-only file system would have it. Only inside the
// sandbox's own mount namespace.
#pragma once

#include <string>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace test {

class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::string &path) : path_(path) {
        // The type is not read for a bind mount; a name is passed all the
        // same, since valgrind checks it as a string.
        mounted_ = ::mount(path.c_str(), path.c_str(), "none", MS_BIND, nullptr) == 0;
        EXPECT_TRUE(mounted_) << "cannot bind-mount " << path;
        if (mounted_) {
            EXPECT_EQ(::mount(path.c_str(), path.c_str(), "none", MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                << "cannot make " << path << " read-only";
        }
    }
    ~ReadOnlyMount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;

private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace test
