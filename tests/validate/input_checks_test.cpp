/*
 * Checks what the library accepts as input: the length of name fields and ids in characters,
 * duplicate ids in arrays of records, and portable file names. Tests compare both the return value
 * and the captured log, since a refusal has to show in both or, for a duplicate id or an
 * unportable name, in the return value alone. The log gathers messages across calls, so loops that
 * expect an exact list of warnings clear it before each case. Strings that end inside a character
 * are checked in a child process, against a page that cannot be read.
 */
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "child_checks.h"
#include "no_record_fixture.h"
#include "sandbox.h"

namespace {

class InputChecks : public test::NoRecordTest {};

// The count is in characters, not bytes: 64 times a two-byte character gives a string of 128
// bytes.
std::string repeat(const char *character, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += character;
    return out;
}

// One, two, three and four bytes a character: a byte count would overshoot.
const char *const kCharacters[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\x92"};

struct DnField {
    // Counted in characters; a text of exactly this length still passes.
    int limit;
    const char *message;
};
// The order must be the argument order of cert_util_validate_dn(), because one index picks both
// the argument to fill and the message to expect.
const DnField kDnFields[5] = {
    {128, "State or province must not exceed 128 characters"},
    {128, "Locality must not exceed 128 characters"},
    {64, "Organization must not exceed 64 characters"},
    {64, "Organizational Unit must not exceed 64 characters"},
    {64, "Common Name must not exceed 64 characters"},
};

// Needs five elements, null for an absent field. The vector lets a test choose the field by its
// index.
int validate_dn(const std::vector<const char *> &fields) {
    return cert_util_validate_dn(fields[0], fields[1], fields[2], fields[3], fields[4]);
}

TEST_F(InputChecks, DnWithoutFieldsPassesSilently) {
    EXPECT_EQ(cert_util_validate_dn(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(log.lines().empty());
}

// For the Common Name, 64 four-byte characters are 256 bytes and pass, while 65 one-byte
// characters are only 65 bytes and fail. A limit in bytes would get the first of these wrong.
TEST_F(InputChecks, DnFieldPassesAtItsLimitAndFailsOnePast) {
    for (size_t field = 0; field < 5; ++field) {
        for (const char *character : kCharacters) {
            const std::string at = repeat(character, kDnFields[field].limit);
            const std::string past = repeat(character, kDnFields[field].limit + 1);
            // The other four fields stay absent, so a warning can come only from the field under
            // test.
            std::vector<const char *> args(5, nullptr);

            log.clear();
            args[field] = at.c_str();
            EXPECT_EQ(validate_dn(args), 0) << field << " " << character;
            EXPECT_TRUE(log.lines().empty()) << field << " " << character;

            args[field] = past.c_str();
            EXPECT_EQ(validate_dn(args), 1) << field << " " << character;
            // The log was found empty after the call at the limit, so this one warning belongs to
            // the call one past it.
            EXPECT_EQ(log.warnings(), std::vector<std::string>{kDnFields[field].message})
                << field << " " << character;
        }
    }
}

TEST_F(InputChecks, DnReportsOnlyTheFirstFailingFieldInArgumentOrder) {
    // Every pair of too-long fields, the others at their limit or absent.
    for (size_t first = 0; first < 5; ++first) {
        // Starting at first + 1 gives each pair once, with the lower argument first: ten pairs,
        // each run with the other fields absent and then present.
        for (size_t second = first + 1; second < 5; ++second) {
            for (bool others_present : {false, true}) {
                std::vector<std::string> texts;
                for (const auto &f : kDnFields) texts.push_back(repeat("x", f.limit));
                // The texts are already at their limits, so one more character puts exactly these
                // two fields over.
                texts[first] += "x";
                texts[second] += "x";
                std::vector<const char *> args;
                // The pointers are taken only once the texts are complete, because a later change
                // to a string or to the vector could leave them dangling.
                for (size_t i = 0; i < 5; ++i)
                    args.push_back(i == first || i == second || others_present ? texts[i].c_str() : nullptr);

                log.clear();
                EXPECT_EQ(validate_dn(args), 1) << first << " " << second;
                EXPECT_EQ(log.warnings(), std::vector<std::string>{kDnFields[first].message})
                    << first << " " << second;
            }
        }
    }
}

// The mixed case holds 31 + 2 = 33 characters in 37 bytes and fails, while 32 four-byte characters
// take 128 bytes and pass. A null id and an empty one pass without a message.
TEST_F(InputChecks, IdLimitIs32Characters) {
    const char *const message = "Maximum length of certificate id is 32 UTF-8 characters";
    struct Case {
        const char *name;
        std::string id;
        // A std::string cannot be null, so this flag asks for a null pointer in place of the id.
        bool is_null;
        int expected;
    };
    const Case cases[] = {
        {"null", "", true, 0},
        {"empty", "", false, 0},
        {"32 ascii", repeat("a", 32), false, 0},
        {"33 ascii", repeat("a", 33), false, 1},
        {"32 two-byte", repeat("\xC3\xBC", 32), false, 0},
        {"32 four-byte", repeat("\xF0\x9F\x94\x92", 32), false, 0},
        {"33 two-byte", repeat("\xC3\xBC", 33), false, 1},
        {"31 ascii and 2 three-byte", repeat("a", 31) + repeat("\xE2\x82\xAC", 2), false, 1},
    };
    for (const auto &c : cases) {
        log.clear();
        EXPECT_EQ(cert_util_validate_id(c.is_null ? nullptr : c.id.c_str()), c.expected) << c.name;
        if (c.expected)
            EXPECT_EQ(log.warnings(), std::vector<std::string>{message}) << c.name;
        else
            EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

// A string whose terminating NUL is the last readable byte: the page after
// it is mapped without access, so a read past the NUL crashes at once.
class StringAtPageEnd {
public:
    // The text and its NUL must fit in one page. With pages of 4096 bytes, "ab" needs three bytes
    // and starts at offset 4093; its NUL is at 4095, and offset 4096 is already out of reach.
    explicit StringAtPageEnd(const std::string &text) : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        void *map = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED || ::mprotect(static_cast<char *>(map) + page_, page_, PROT_NONE) != 0)
            throw std::runtime_error("cannot map the guarded pages");
        base_ = static_cast<char *>(map);
        text_ = base_ + page_ - (text.size() + 1);
        // The extra byte copies the terminating NUL, which has to be the last one before the
        // guarded page.
        std::memcpy(text_, text.c_str(), text.size() + 1);
    }
    ~StringAtPageEnd() { ::munmap(base_, 2 * page_); }
    // The object owns its mapping, and a copy would unmap the same pages a second time.
    StringAtPageEnd(const StringAtPageEnd &) = delete;
    StringAtPageEnd &operator=(const StringAtPageEnd &) = delete;

    const char *c_str() const { return text_; }

private:
    std::size_t page_;
    char *base_ = nullptr;
    char *text_ = nullptr;
};

// Lead bytes of two, three and four-byte characters that the NUL cuts short.
const char *const kTruncatedTails[] = {"\xC3", "\xE2\x82", "\xF0", "\xF0\x9F\x94"};

// The check runs in a child, so that a read past the NUL shows as its crash.
// A truncated character at the end is not counted.
std::string check_at_page_end(const test::LogCapture &log, const std::function<int(const char *)> &check,
                              const std::string &text, int expected, const char *message) {
    StringAtPageEnd guarded(text);
    int status = test::run_in_child([&] {
        int result = check(guarded.c_str());
        std::string mismatch = test::result_mismatch(result, expected);
        // The warnings are compared inside the child, where the check logged them. The whole list
        // is compared, so the log must be empty when this function is called.
        if (log.warnings() != (expected ? std::vector<std::string>{message} : std::vector<std::string>{}))
            mismatch += "unexpected warnings; ";
        return test::child_result(mismatch);
    });
    // An empty string means success, so that a failed expectation prints the child's status.
    return status == 0 ? "" : "child ended with status " + std::to_string(status);
}

TEST_F(InputChecks, IdEndingInATruncatedCharacterIsNotReadPastItsEnd) {
    const char *const message = "Maximum length of certificate id is 32 UTF-8 characters";
    // The tail must add nothing to the count: 32 characters and a tail still pass, and 33 fail
    // because of the prefix alone.
    const std::pair<std::string, int> prefixes[] = {{"ab", 0}, {repeat("a", 32), 0}, {repeat("a", 33), 1}};
    for (const char *tail : kTruncatedTails) {
        for (const auto &[prefix, expected] : prefixes) {
            SCOPED_TRACE(prefix.size());
            EXPECT_EQ(check_at_page_end(log, cert_util_validate_id, prefix + tail, expected, message), "");
        }
    }
}

TEST_F(InputChecks, DnFieldEndingInATruncatedCharacterIsNotReadPastItsEnd) {
    for (size_t field = 0; field < 5; ++field) {
        for (const char *tail : kTruncatedTails) {
            // The value serves twice: as the number of characters over the limit and as the result
            // expected from the check, 0 or 1.
            for (int extra : {0, 1}) {
                SCOPED_TRACE(std::to_string(field) + " " + std::to_string(extra));
                const std::string text = repeat("x", kDnFields[field].limit + extra) + tail;
                // Turns the check of five fields into one that takes a single string, as
                // check_at_page_end() needs; the other fields are absent.
                auto validate_one = [field](const char *value) {
                    std::vector<const char *> args(5, nullptr);
                    args[field] = value;
                    return validate_dn(args);
                };
                EXPECT_EQ(check_at_page_end(log, validate_one, text, extra, kDnFields[field].message), "");
            }
        }
    }
}

// A caller's record, larger than a pointer. The decoy would make every list
// look like one with duplicates to a reader that steps by pointer size.
struct Record {
    // Must stay the first member: the call passes the start of the array and the record size, but
    // no offset for the id.
    const char *id;
    const char *decoy;
    int payload;
};

struct IdCase {
    const char *name;
    std::vector<const char *> ids;  // owned by the case; copied before use
    // May be smaller than the number of ids, or negative; ids beyond it must not influence the
    // result.
    int count;
    int expected;
};

// The cases with a count of 0 or -1 still hold two equal ids, so reading the array in spite of the
// count would give 1. Null ids never equal each other, but two empty strings do, and letters are
// compared with their case.
const IdCase kIdCases[] = {
    {"no records", {"a", "a"}, 0, 0},
    {"negative count", {"a", "a"}, -1, 0},
    {"one record", {"a"}, 1, 0},
    {"two strings, two nulls", {"a", nullptr, "b", nullptr}, 4, 0},
    {"first and third equal", {"x", "y", "x"}, 3, 1},
    {"last two equal", {"a", "b", "c", "c"}, 4, 1},
    {"equal among nulls", {nullptr, "a", nullptr, "a"}, 4, 1},
    {"differ in case only", {"Cert", "cert"}, 2, 0},
    {"two empty ids", {"", ""}, 2, 1},
    {"duplicate beyond count", {"a", "b", "a"}, 2, 0},
    {"same prefix", {"ab", "abc"}, 2, 0},
};

// Distinct copies, so that equal ids never share an address.
struct Ids {
    explicit Ids(const std::vector<const char *> &ids) {
        for (const char *id : ids) storage.push_back(id ? std::string(id) : std::string());
        // A second loop, because growing the storage can move the strings and with them the
        // characters of short ones. A null id has an empty placeholder there, which keeps both
        // vectors at the same index.
        for (size_t i = 0; i < ids.size(); ++i) pointers.push_back(ids[i] ? storage[i].c_str() : nullptr);
    }
    std::vector<std::string> storage;
    std::vector<const char *> pointers;
};

// Equal ids lie at different addresses here, so a duplicate is found only by comparing the text.
TEST_F(InputChecks, IdOncePerOpOnAnArrayOfPointers) {
    for (const auto &c : kIdCases) {
        Ids ids(c.ids);
        EXPECT_EQ(cert_util_id_once_per_op(ids.pointers.data(), c.count, sizeof(const char *)), c.expected)
            << c.name;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(InputChecks, IdOncePerOpStepsByTheCallersRecordSize) {
    static const char decoy[] = "same";
    for (const auto &c : kIdCases) {
        Ids ids(c.ids);
        std::vector<Record> records;
        // The records take over the pointers, so the Ids object has to outlive the call that reads
        // them.
        for (const char *id : ids.pointers) records.push_back({id, decoy, 7});
        EXPECT_EQ(cert_util_id_once_per_op(records.data(), c.count, sizeof(Record)), c.expected) << c.name;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(InputChecks, IdOncePerOpReadsRecordsThatAreNotAligned) {
    // Packed records of an odd size: most record starts are misaligned.
    constexpr size_t kSize = sizeof(const char *) + 3;
    for (const auto &c : kIdCases) {
        Ids ids(c.ids);
        std::vector<unsigned char> buffer(1 + kSize * ids.pointers.size(), 0xA5);
        // Copied as bytes, because storing through a misaligned pointer to a pointer is undefined
        // in C++.
        for (size_t i = 0; i < ids.pointers.size(); ++i)
            std::memcpy(buffer.data() + 1 + i * kSize, &ids.pointers[i], sizeof(const char *));
        EXPECT_EQ(cert_util_id_once_per_op(buffer.data() + 1, c.count, kSize), c.expected) << c.name;
    }
    EXPECT_TRUE(log.lines().empty());
}

// A refusal returns 1, the same as a duplicate, so the log is what tells them apart: one critical
// for each of the three calls. A record must have room for at least a pointer.
TEST_F(InputChecks, IdOncePerOpRefusesArraysItCannotRead) {
    const char *ids[] = {"a", "b"};
    EXPECT_EQ(cert_util_id_once_per_op(nullptr, 2, sizeof(const char *)), 1);
    EXPECT_EQ(cert_util_id_once_per_op(ids, 2, sizeof(const char *) - 1), 1);
    EXPECT_EQ(cert_util_id_once_per_op(ids, 2, 0), 1);
    EXPECT_EQ(criticals(), 3u);
    // Nothing to read: no fault, whatever the pointer.
    log.clear();
    // The count comes first: with no records, even a null array and a record size of 0 are
    // accepted.
    EXPECT_EQ(cert_util_id_once_per_op(nullptr, 0, 0), 0);
    EXPECT_TRUE(log.lines().empty());
}

// A hyphen is refused only at the start, so "a-" passes and "-" does not. Dots pass anywhere, even
// as "." and "..", so a caller that must exclude these two has to do it separately.
TEST_F(InputChecks, PortableFileNames) {
    struct Case {
        const char *name;
        int expected;
    };
    const Case cases[] = {
        {"", 0},   {"-", 0},           {"-a", 0},    {"--", 0},   {"a", 1},           {"a-b", 1},      {"a-", 1},
        {"_", 1},  {".", 1},           {"..", 1},    {"...", 1},  {"cert_01.pem", 1}, {"AZaz09", 1},   {"a b", 0},
        {" a", 0}, {"a/b", 0},         {"/", 0},     {"a\tb", 0}, {"a\nb", 0},        {"a~b", 0},      {"a:b", 0},
        {"a*", 0}, {"caf\xC3\xA9", 0}, {"a\x80", 0}, {"\x80", 0}, {"a\xFF", 0},       {"\xC3\x84", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cert_util_is_posix_portable_filename(c.name), c.expected) << '"' << c.name << '"';

    // No length limit.
    EXPECT_EQ(cert_util_is_posix_portable_filename(std::string(4096, 'n').c_str()), 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(InputChecks, PortableFileNameOfNullIsACriticalAndNotPortable) {
    // The result is the same as for an empty name, but null is also logged as a critical, where
    // the empty name stays silent.
    EXPECT_EQ(cert_util_is_posix_portable_filename(nullptr), 0);
    EXPECT_EQ(criticals(), 1u);
    EXPECT_TRUE(log.warnings().empty());
}

}  // namespace
