#include "properties_support.h"

#include <algorithm>
#include <stdexcept>

#include "cert_util.h"

namespace props {

std::size_t key_index(const std::string &key) {
    auto it = std::find_if(kKeyNames.begin(), kKeyNames.end(), [&](const char *name) { return key == name; });
    if (it == kKeyNames.end()) throw std::invalid_argument("no record key " + key);
    return static_cast<std::size_t>(it - kKeyNames.begin());
}

SampleRecord::SampleRecord(const std::string &tag) {
    for (std::size_t i = 0; i < kKeys; ++i) text_[i] = std::string(kKeyNames[i]) + "-" + tag;
}

SampleRecord &SampleRecord::set(const std::string &key, const char *value) {
    std::size_t i = key_index(key);
    null_[i] = value == nullptr;
    text_[i] = value ? value : "";
    return *this;
}

Record SampleRecord::values() const {
    Record out{};
    for (std::size_t i = 0; i < kKeys; ++i) out[i] = null_[i] ? nullptr : text_[i].c_str();
    return out;
}

Record all_null() { return Record{}; }

int set_properties(const char *id, const Record &r) {
    return cert_util_set_properties(id, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11],
                                    r[12], r[13], r[14], r[15], r[16], r[17], r[18], r[19], r[20], r[21], r[22],
                                    r[23], r[24]);
}

namespace {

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

Arrays::Arrays(bool with_ids, const std::vector<std::string> &keys) : ids_(with_ids ? new_array() : nullptr) {
    for (const auto &k : keys) keys_[key_index(k)] = new_array();
}

Arrays::~Arrays() {
    if (ids_) g_ptr_array_unref(ids_);
    for (auto *a : keys_)
        if (a) g_ptr_array_unref(a);
}

int Arrays::read(const char *id) {
    const auto &k = keys_;
    return cert_util_get_properties(id, ids_, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10],
                                    k[11], k[12], k[13], k[14], k[15], k[16], k[17], k[18], k[19], k[20], k[21],
                                    k[22], k[23], k[24]);
}

std::vector<Value> Arrays::ids() const { return ids_ ? elements(ids_) : std::vector<Value>{}; }

std::vector<Value> Arrays::key(const std::string &name) const {
    const GPtrArray *a = keys_[key_index(name)];
    return a ? elements(a) : std::vector<Value>{};
}

bool Arrays::given(const std::string &name) const { return keys_[key_index(name)] != nullptr; }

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
