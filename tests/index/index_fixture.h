// What the index tests share: the two store files, read back with GKeyFile.
#pragma once

#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "cert_util.h"
#include "key_file_view.h"
#include "store_fixture.h"

namespace test {

// GLib's messages put names in curly quotes.
inline const std::string kOpenQuote = "\xe2\x80\x9c";
inline std::string quoted(const std::string &name) { return kOpenQuote + name + "\xe2\x80\x9d"; }

using Entries = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// A key file as loaded back from disk, without comments.
class LoadedKeyFile : public KeyFileView {
public:
    explicit LoadedKeyFile(const std::string &path) : KeyFileView(path, G_KEY_FILE_NONE) {}
};

// What the listing returned, with both arrays released.
struct Listing {
    int result = -1;
    Strings ids;
    Strings file_names;
};

inline Strings take_array(GPtrArray *array) {
    Strings out;
    if (!array) {
        ADD_FAILURE() << "the listing left an array variable NULL";
        return out;
    }
    for (guint i = 0; i < array->len; ++i) {
        const char *s = static_cast<const char *>(g_ptr_array_index(array, i));
        out.emplace_back(s ? s : "<NULL>");
    }
    EXPECT_EQ(cert_util_ptr_array_destroy(array), 0);
    return out;
}

inline Listing list_index() {
    GPtrArray *ids = nullptr;
    GPtrArray *file_names = nullptr;
    Listing out;
    out.result = cert_util_get_ids_and_file_names(&ids, &file_names);
    out.ids = take_array(ids);
    out.file_names = take_array(file_names);
    return out;
}

// The file name the lookup gives, or "<NULL>".
inline std::string look_up(const std::string &id) {
    char *file = cert_util_get_file_from_id(id.c_str());
    std::string out = file ? file : "<NULL>";
    g_free(file);
    return out;
}

class IndexTest : public StoreTest {
protected:
    const std::string index_path = cert_util_get_cert_conf_full();
    const std::string properties_path = cert_util_get_properties_conf_full();
    const std::string group = cert_util_get_cert_grp();

    // With no umask, a file is readable by others unless it was created
    // without those bits: every mode check below means something.
    void SetUp() override {
        StoreTest::SetUp();
        old_umask_ = ::umask(0);
    }
    void TearDown() override {
        ::umask(old_umask_);
        StoreTest::TearDown();
    }

    Entries index_entries() const { return LoadedKeyFile(index_path).entries(group); }

    // Adds an entry and returns the name under which the index stores the id.
    std::string add_and_learn_name(const std::string &id, const std::string &file_name) {
        EXPECT_EQ(cert_util_add_cert_to_cnf(id.c_str(), file_name.c_str()), 0) << "id '" << id << "'";
        Strings keys = LoadedKeyFile(index_path).keys(group);
        return keys.empty() ? "" : keys.back();
    }

    // Writes properties records by hand, one small group per name, after a comment.
    void write_records(const Strings &names) const {
        GKeyFile *kf = g_key_file_new();
        g_key_file_set_comment(kf, nullptr, nullptr, " hand-written store", nullptr);
        for (const auto &name : names) {
            g_key_file_set_string(kf, name.c_str(), "type", "cert");
            g_key_file_set_string(kf, name.c_str(), "serial_no", name.c_str());
        }
        gchar *data = g_key_file_to_data(kf, nullptr, nullptr);
        write_file(properties_path, data);
        g_free(data);
        g_key_file_unref(kf);
    }

    // A written store file: given to wsd:cert (only real root can do that)
    // and never readable by others.
    static void expect_store_file(const std::string &path) {
        FileInfo info = file_info(path);
        EXPECT_EQ(info.mode, 0660u) << path;
        if (real_root()) {
            EXPECT_EQ(info.uid, kWsdUid) << path;
            EXPECT_EQ(info.gid, kCertGid) << path;
        }
    }

private:
    mode_t old_umask_ = 022;
};

// Skips unless the library can give files to the store's accounts.
class IndexChangeTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        REQUIRE_REAL_ROOT();
    }
};

}  // namespace test
