// A store on a read-only file system: it can still be read, under the lock,
// and every change fails at its write with both files left as they were.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "read_only_mount.h"
#include "store_calls.h"
#include "store_fixture.h"

namespace {

using Strings = std::vector<std::string>;

class ReadOnlyStore : public test::StoreTest {
protected:
    // Both paths are copied before SetUp runs, since members are initialised when the fixture is
    // constructed; the expected reports below are built from them.
    const std::string index = cert_util_get_cert_conf_full();
    const std::string properties = cert_util_get_properties_conf_full();
};

// Copies the strings out before giving up the array, so the caller must not use its pointer
// afterwards. The elements must be non-null C strings.
Strings take(GPtrArray *array) {
    Strings out;
    for (guint i = 0; i < array->len; ++i) out.emplace_back(static_cast<const char *>(g_ptr_array_index(array, i)));
    cert_util_ptr_array_destroy(array);
    return out;
}

TEST_F(ReadOnlyStore, ReadsWorkAndChangesFailAtTheirWrite) {
    // One entry and one record have to be written before the mount, so that the reads have
    // something to find and the final comparison has contents to compare.
    ASSERT_EQ(cert_util_add_cert_to_cnf("a", "a.pem"), 0);
    ASSERT_EQ(test::store_record("a", "01"), 0);
    const std::string index_before = test::read_file(index);
    const std::string properties_before = test::read_file(properties);
    test::ReadOnlyMount frozen("/etc/certs");
    // Drops whatever the setup calls logged, so that the warnings check after the reads covers the
    // reads alone.
    log.clear();

    EXPECT_EQ(test::stored_ids(nullptr), Strings{"a"});
    EXPECT_EQ(test::stored_ids("a"), Strings{"a"});
    GPtrArray *ids = nullptr, *file_names = nullptr;
    EXPECT_EQ(cert_util_get_ids_and_file_names(&ids, &file_names), 0);
    EXPECT_EQ(take(ids), Strings{"a"});
    EXPECT_EQ(take(file_names), Strings{"a.pem"});
    char *file = cert_util_get_file_from_id("a");
    EXPECT_STREQ(file, "a.pem");
    g_free(file);
    EXPECT_EQ(log.warnings(), Strings{});
    EXPECT_EQ(cert_util_error_code(), 0u);

    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas below cannot capture; the paths reach the table
        // through the report strings instead. Removing expects the index's path because a removal
        // rewrites the index before the properties store.
        int (*change)();
        std::string report;  // how the recorded message starts
    } const cases[] = {
        {"adding", [] { return cert_util_add_cert_to_cnf("b", "b.pem"); }, "Failed to add update '" + index + "': "},
        {"storing", [] { return test::store_record("b", "02"); }, "Failed to add update to '" + properties + "': "},
        {"removing", [] { return cert_util_remove_cert_from_cnf("a"); }, "Failed to add update '" + index + "': "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a report left by the previous case could satisfy the checks of this one.
        cert_util_clear_error();
        EXPECT_EQ(c.change(), 1);
        const std::string recorded = cert_util_error_msg();
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // The system's reason follows it and is looked for separately.
        EXPECT_EQ(recorded.rfind(c.report, 0), 0u) << recorded;
        EXPECT_NE(recorded.find("Read-only file system"), std::string::npos) << recorded;
        EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
    }
    EXPECT_EQ(test::read_file(index), index_before);
    EXPECT_EQ(test::read_file(properties), properties_before);
}

}  // namespace
