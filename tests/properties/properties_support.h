// Calling the two 25-value functions from arrays, and looking at the store
// file the way a reader of the key-file format does.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "cert_util_record.hpp"
#include "key_file_view.h"
#include "store_fixture.h"

namespace props {

inline constexpr std::size_t kKeys = 25;

// The record's keys in argument order, written out here on purpose: the
// library's own table is what these tests check.
inline constexpr std::array<const char *, kKeys> kKeyNames = {
    "type", "serial_no", "version", "sign_algorithm", "key",       "key_len",   "key_algorithm", "s_C",
    "s_ST", "s_L",       "s_O",     "s_OU",           "s_CN",      "i_C",       "i_ST",          "i_L",
    "i_O",  "i_OU",      "i_CN",    "not_before",     "not_after", "signature", "key_usage",     "ext_key_usage",
    "pem",
};

std::size_t key_index(const std::string &key);

using Record = cert_util::RecordValues;

// A record whose value of every key is "<key>-<tag>".
class SampleRecord {
public:
    explicit SampleRecord(const std::string &tag);
    SampleRecord &set(const std::string &key, const char *value);
    Record values() const;

private:
    std::array<std::string, kKeys> text_;
    std::array<bool, kKeys> null_{};
};

Record all_null();

int set_properties(const char *id, const Record &record);

using Value = std::optional<std::string>;  // nullopt stands for a NULL element

// The arrays of one cert_util_get_properties call; an array that is not
// wanted is passed as NULL.
class Arrays {
public:
    // Every array given.
    Arrays();
    // Only the ids array (if `with_ids`) and the arrays of `keys`.
    Arrays(bool with_ids, const std::vector<std::string> &keys);
    ~Arrays();
    Arrays(const Arrays &) = delete;
    Arrays &operator=(const Arrays &) = delete;

    int read(const char *id);

    std::vector<Value> ids() const;
    std::vector<Value> key(const std::string &name) const;
    bool given(const std::string &name) const;
    // Sizes of the ids array, then of every key array (-1 for one not given).
    std::vector<int> sizes() const;

private:
    GPtrArray *ids_ = nullptr;
    cert_util::RecordArrays keys_{};
};

const std::string &store_path();

// The store file as GKeyFile reads it, comments kept.
class StoreView : public test::KeyFileView {
public:
    StoreView() : KeyFileView(store_path(), G_KEY_FILE_KEEP_COMMENTS) {}
};

// The read step's message for `key` of `group` in a key file of `content`,
// with the code and message that GLib itself gives for that read.
std::string read_failure(const std::string &content, const std::string &group, const std::string &key);

// Owner wsd:cert and mode 0660: what the store must have after every write.
void expect_store_file_sound();

// The fixture of the tests that let the library write the store: giving it
// to wsd:cert needs real root.
class WritingTest : public test::StoreTest {
protected:
    void SetUp() override;
};

}  // namespace props
