/*
 * Turns named test data into the positional arrays that the library's two property functions take,
 * and copies what they return into values that tests can compare. SampleRecord and Arrays both
 * find a key's slot through key_index, so the order of kKeyNames decides which argument a value
 * lands in. The other helpers work out the expected read error with GLib itself and check the
 * owner and mode of the store file.
 */
#include "properties_support.h"

#include <algorithm>
#include <stdexcept>

#include "cert_util.h"

namespace props {

std::size_t key_index(const std::string &key) {
    // With a std::string on one side, == compares the text and not the pointers.
    auto it = std::find_if(kKeyNames.begin(), kKeyNames.end(), [&](const char *name) { return key == name; });
    if (it == kKeyNames.end()) throw std::invalid_argument("no record key " + key);
    return static_cast<std::size_t>(it - kKeyNames.begin());
}

SampleRecord::SampleRecord(const std::string &tag) {
    for (std::size_t i = 0; i < kKeys; ++i) text_[i] = std::string(kKeyNames[i]) + "-" + tag;
}

SampleRecord &SampleRecord::set(const std::string &key, const char *value) {
    std::size_t i = key_index(key);
    // The null flag is kept beside the text because an empty string and NULL are different
    // arguments to the library.
    null_[i] = value == nullptr;
    text_[i] = value ? value : "";
    return *this;
}

// The returned pointers borrow from text_, so the SampleRecord must outlive their use. A temporary
// is enough inside one call expression, since it lives until the full expression ends.
Record SampleRecord::values() const {
    Record out{};
    for (std::size_t i = 0; i < kKeys; ++i) out[i] = null_[i] ? nullptr : text_[i].c_str();
    return out;
}

Record all_null() { return Record{}; }

int set_properties(const char *id, const Record &record) { return cert_util::set_properties(id, record); }

namespace {

// The array owns its elements: dropping the last reference runs g_free on each of them.
GPtrArray *new_array() { return g_ptr_array_new_with_free_func(g_free); }

std::vector<Value> elements(const GPtrArray *array) {
    std::vector<Value> out;
    for (guint i = 0; i < array->len; ++i) {
        const auto *s = static_cast<const char *>(g_ptr_array_index(array, i));
        out.push_back(s ? Value(s) : std::nullopt);
    }
    return out;
}

}  // namespace

Arrays::Arrays() : ids_(new_array()) {
    for (auto &a : keys_) a = new_array();
}

// A slot that is not named stays NULL from the member initializer, which tells the library that
// this array is not wanted.
Arrays::Arrays(bool with_ids, const std::vector<std::string> &keys) : ids_(with_ids ? new_array() : nullptr) {
    for (const auto &k : keys) keys_[key_index(k)] = new_array();
}

Arrays::~Arrays() {
    if (ids_) g_ptr_array_unref(ids_);
    for (auto *a : keys_)
        if (a) g_ptr_array_unref(a);
}

int Arrays::read(const char *id) { return cert_util::get_properties(id, ids_, keys_); }

std::vector<Value> Arrays::ids() const { return ids_ ? elements(ids_) : std::vector<Value>{}; }

std::vector<Value> Arrays::key(const std::string &name) const {
    const GPtrArray *a = keys_[key_index(name)];
    return a ? elements(a) : std::vector<Value>{};
}

bool Arrays::given(const std::string &name) const { return keys_[key_index(name)] != nullptr; }

// The result has 26 entries, ids first and then the 25 keys, so -1 (not given) stays distinct from
// 0 (given but empty).
std::vector<int> Arrays::sizes() const {
    std::vector<int> out{ids_ ? int(ids_->len) : -1};
    for (const auto *a : keys_) out.push_back(a ? int(a->len) : -1);
    return out;
}

const std::string &store_path() {
    static const std::string path = cert_util_get_properties_conf_full();
    return path;
}

std::string read_failure(const std::string &content, const std::string &group, const std::string &key) {
    GKeyFile *file = g_key_file_new();
    GError *error = nullptr;
    std::string out = "(the value reads without error)";
    if (!g_key_file_load_from_data(file, content.c_str(), content.size(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
        out = "(the content does not load)";
    } else {
        // Only the error matters here, so the value is freed at once; g_free accepts the NULL of a
        // failed read.
        g_free(g_key_file_get_string(file, group.c_str(), key.c_str(), &error));
        if (error)
            out = "Failed to read value from key '" + key + "' of group '" + group +
                  "': " + std::to_string(error->code) + " " + error->message;
    }
    if (error) g_error_free(error);
    g_key_file_unref(file);
    return out;
}

void expect_store_file_sound() {
    test::FileInfo info = test::file_info(store_path());
    EXPECT_EQ(info.uid, test::kWsdUid);
    EXPECT_EQ(info.gid, test::kCertGid);
    EXPECT_EQ(info.mode, 0660u);
}

void WritingTest::SetUp() {
    StoreTest::SetUp();
    REQUIRE_REAL_ROOT();
}

}  // namespace props
