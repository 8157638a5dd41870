// A store file as a reader of the key-file format sees it, loaded once.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

namespace test {

class KeyFileView {
public:
    KeyFileView(const std::string &path, GKeyFileFlags flags);
    ~KeyFileView();
    KeyFileView(const KeyFileView &) = delete;
    KeyFileView &operator=(const KeyFileView &) = delete;

    bool loaded() const { return loaded_; }
    // The load's message when it failed.
    const std::string &error() const { return error_; }
    std::vector<std::string> groups() const;
    std::vector<std::string> keys(const std::string &group) const;
    // The value, or nullopt when it cannot be read.
    std::optional<std::string> value(const std::string &group, const std::string &key) const;
    // The keys of a group with their values, in file order.
    std::vector<std::pair<std::string, std::string>> entries(const std::string &group) const;
    // The comment above a group, or above the first group for NULL.
    std::string comment(const char *group) const;

private:
    GKeyFile *file_;
    bool loaded_ = false;
    std::string error_;
};

}  // namespace test
