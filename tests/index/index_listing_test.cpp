// Listing the index, looking up one id, releasing arrays.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "index_fixture.h"

namespace {

using test::Strings;
using test::write_file;

class IndexListing : public test::IndexTest {};

// Ids come back decoded (a%20b is read as "a b") and in file order, so b precedes "a b" where
// sorting would swap them. File names stay as written, inner space included. The groups on either
// side of [Certificates] and the comment lines add nothing and cause no warning.
TEST_F(IndexListing, ListsEntriesInFileOrderIgnoringCommentsAndOtherGroups) {
    write_file(index_path, "# top\n[Other]\nz=1\n\n[Certificates]\n# note\nb=2.pem\na%20b=1 .pem\n\n[Tail]\ny=3\n");
    test::Listing listing = test::list_index();
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.ids, (Strings{"b", "a b"}));
    EXPECT_EQ(listing.file_names, (Strings{"2.pem", "1 .pem"}));
    EXPECT_TRUE(log.warnings().empty());
}

// The arrays are new in every case; what the variables held is the caller's
// and stays alive.
TEST_F(IndexListing, FailuresKeepWhatWasListedBeforeThem) {
    // The two expected arrays can differ in length. A key that cannot be decoded ends the listing
    // before either array grows, while a value that cannot be read ends it after its id was added:
    // b%20ad=\xff gives ids {a, b ad} but file names {1}. An entry after the bad one, such as c=4,
    // is not listed.
    struct Case {
        const char *name;
        const char *index;  // nullptr: no index file
        std::string report;
        Strings ids, file_names;
    } cases[] = {
        {"missing", nullptr, "Failed to open file '" + index_path + "', No such file or directory", {}, {}},
        {"empty", "", "Failed to open file '" + index_path + "', File is empty", {}, {}},
        {"no group",
         "[Other]\na=1\n",
         "Failed to read keys from file '" + index_path + "': Key file does not have group " +
             test::quoted("Certificates"),
         {},
         {}},
        {"key with a space",
         "[Certificates]\na=1\nb=2\na b=3\nc=4\n",
         "Failed to decode certificate id",
         {"a", "b"},
         {"1", "2"}},
        {"broken escape in a key",
         "[Certificates]\na=1\n%zz=3\nc=4\n",
         "Failed to decode certificate id",
         {"a"},
         {"1"}},
        {"value not UTF-8",
         "[Certificates]\na=1\nb%20ad=\xff\nc=4\n",
         "Failed to read certificate file using id 'b%20ad': Key file contains key " + test::quoted("b%20ad") +
             " with value " + test::quoted("\xef\xbf\xbd") + " which is not UTF-8",
         {"a", "b ad"},
         {"1"}},
        {"value with a trailing backslash",
         "[Certificates]\na=1\nb%20ad=half\\\nc=4\n",
         "Failed to read certificate file using id 'b%20ad': Key file contains key " + test::quoted("b%20ad") +
             " which has a value that cannot be interpreted.",
         {"a", "b ad"},
         {"1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null index removes the file, whereas an empty string writes a file of no bytes; the
        // two give different reports.
        if (c.index)
            write_file(index_path, c.index);
        else
            ::unlink(index_path.c_str());
        cert_util_clear_error();
        log.clear();

        // Both variables start at the same non-null array, so the checks below can tell that each
        // was replaced, and by a different array. The g_ptr_array_free further down relies on the
        // call having left this one alone.
        GPtrArray *mine = g_ptr_array_new();
        GPtrArray *ids = mine;
        GPtrArray *file_names = mine;
        EXPECT_EQ(cert_util_get_ids_and_file_names(&ids, &file_names), 1);
        EXPECT_NE(ids, mine);
        EXPECT_NE(file_names, mine);
        EXPECT_NE(ids, file_names);
        g_ptr_array_free(mine, TRUE);
        EXPECT_EQ(test::take_array(ids), c.ids);
        EXPECT_EQ(test::take_array(file_names), c.file_names);
        EXPECT_EQ(log.warnings(), Strings{c.report});
        EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_GENERAL);
        EXPECT_EQ(cert_util_error_msg(), c.report);

        // The lookup fails with the listing's report and adds none of its own.
        cert_util_clear_error();
        log.clear();
        // The last four files hold a=1 ahead of the bad entry, yet the lookup gives nothing: an id
        // listed before the failure does not count as found.
        EXPECT_EQ(test::look_up("a"), "<NULL>");
        EXPECT_EQ(log.warnings(), Strings{c.report});
        EXPECT_EQ(cert_util_error_msg(), c.report);
    }
}

// Ids are compared in decoded form, %45 being E: "Encoding" finds the third entry and the raw
// "%45ncoding" does not. The other misses are a change of case, a trailing space, a prefix and the
// empty id.
TEST_F(IndexListing, LookupMatchesTheIdExactly) {
    write_file(index_path, "[Certificates]\nAbc=upper.pem\nabd=lower.pem\n%45ncoding=enc.pem\n");
    EXPECT_EQ(test::look_up("Abc"), "upper.pem");
    EXPECT_EQ(test::look_up("abd"), "lower.pem");
    EXPECT_EQ(test::look_up("Encoding"), "enc.pem");
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ(cert_util_error_code(), 0u);

    for (const char *id : {"abc", "Abc ", "ab", "%45ncoding", ""}) {
        SCOPED_TRACE(id);
        // Needed on each pass, since exactly one warning is expected per id.
        cert_util_clear_error();
        log.clear();
        EXPECT_EQ(test::look_up(id), "<NULL>");
        const std::string report = std::string("Unknown certificate reference '") + id + "'";
        EXPECT_EQ(log.warnings(), Strings{report});
        EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_UNKNOWN_CERT);
        EXPECT_EQ(cert_util_error_msg(), report);
    }
}

TEST_F(IndexListing, DestroyReleasesStringsAndNullElements) {
    EXPECT_EQ(cert_util_ptr_array_destroy(nullptr), 0);
    // g_ptr_array_new sets no element free function, so releasing the strings is left to the call
    // under test. The null sits in the middle so that a loop stopping there would leak "three".
    GPtrArray *array = g_ptr_array_new();
    g_ptr_array_add(array, g_strdup("one"));
    g_ptr_array_add(array, nullptr);
    g_ptr_array_add(array, g_strdup("three"));
    // The leak checker of the sanitizer build tells whether the strings went too.
    EXPECT_EQ(cert_util_ptr_array_destroy(array), 0);
}

}  // namespace
