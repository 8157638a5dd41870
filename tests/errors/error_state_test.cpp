/*
 * Pins down how one error code and one message buffer behave when a caller records into them
 * directly. Cases write through cert_util_error_code_msg, read back through the two getters and
 * leave the state cleared, because an error left pending would leak into later cases of the same
 * process. Recording here overwrites a pending error, so the cases can record repeatedly without
 * clearing in between.
 */
#include <string>

#include <gtest/gtest.h>

#include "cert_util.h"

namespace {

TEST(ErrorState, FreshProcessHasNoError) {
    EXPECT_EQ(cert_util_error_code(), 0u);
    EXPECT_STREQ(cert_util_error_msg(), "");
}

TEST(ErrorState, CallerRecordReplacesPendingError) {
    cert_util_error_code_msg(CERT_UTIL_ERR_GENERAL, "first");
    cert_util_error_code_msg(CERT_UTIL_ERR_INVALID_PARAM, "second");
    EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_INVALID_PARAM);
    EXPECT_STREQ(cert_util_error_msg(), "second");
    cert_util_clear_error();
}

TEST(ErrorState, MessageIsCutToItsFirst255Bytes) {
    // The limit itself is the edge: 255 bytes survive whole, 256 lose exactly one.
    struct Case {
        size_t length;
        size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {300, 255}};
    for (const auto &c : cases) {
        std::string message(c.length, 'x');
        cert_util_error_code_msg(CERT_UTIL_ERR_GENERAL, message.c_str());
        EXPECT_EQ(std::string(cert_util_error_msg()), message.substr(0, c.kept)) << c.length;
    }
    cert_util_clear_error();
}

TEST(ErrorState, CutIsByBytesEvenInsideACharacter) {
    // 254 ASCII bytes, then a two-byte character that straddles the limit.
    std::string message = std::string(254, 'a') + "\xC3\xA9" + "tail";
    cert_util_error_code_msg(CERT_UTIL_ERR_GENERAL, message.c_str());
    EXPECT_EQ(std::string(cert_util_error_msg()), message.substr(0, 255));
    // The character takes offsets 254 and 255, so the cut keeps its lead byte and drops the
    // second: a cut message may end in invalid UTF-8.
    EXPECT_EQ(std::string(cert_util_error_msg()).back(), '\xC3');
    cert_util_clear_error();
}

// The library's own message passed back, whole or from inside it, overlaps
// the buffer it is copied into.
TEST(ErrorState, OwnMessagePassedBackIsKept) {
    const std::string longest(255, 'l');
    // An offset must stay inside what was kept, not what was passed: 258 bytes recorded become
    // 255, and offset 100 leaves 155.
    struct Case {
        std::string recorded;
        std::size_t offset;  // into the recorded message
        std::string kept;
    } const cases[] = {
        {"first message", 0, "first message"},
        {"first message", 6, "message"},
        {longest, 0, longest},
        {longest + "cut", 100, longest.substr(100)},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kept);
        cert_util_error_code_msg(CERT_UTIL_ERR_GENERAL, c.recorded.c_str());
        // The different code proves that this second record took effect.
        cert_util_error_code_msg(CERT_UTIL_ERR_UNKNOWN_CERT, cert_util_error_msg() + c.offset);
        EXPECT_EQ(cert_util_error_code(), CERT_UTIL_ERR_UNKNOWN_CERT);
        EXPECT_EQ(std::string(cert_util_error_msg()), c.kept);
    }
    cert_util_clear_error();
}

TEST(ErrorState, ClearForgetsCodeAndMessage) {
    cert_util_error_code_msg(CERT_UTIL_ERR_ALREADY_INSTALLED, std::string(255, 'm').c_str());
    cert_util_clear_error();
    EXPECT_EQ(cert_util_error_code(), 0u);
    EXPECT_STREQ(cert_util_error_msg(), "");
}

TEST(ErrorState, CodeZeroStoresTheMessageButLeavesNoErrorPending) {
    cert_util_error_code_msg(0, "z");
    EXPECT_EQ(cert_util_error_code(), 0u);
    EXPECT_STREQ(cert_util_error_msg(), "z");
    cert_util_clear_error();
}

TEST(ErrorState, MessageIsTheLibrarysOwnBuffer) {
    const char *before = cert_util_error_msg();
    cert_util_error_code_msg(CERT_UTIL_ERR_GENERAL, "changed");
    // Compares addresses, not text: a pointer obtained earlier shows the newer message, so a
    // caller who needs the old text must copy it.
    EXPECT_EQ(cert_util_error_msg(), before);
    EXPECT_STREQ(before, "changed");
    cert_util_clear_error();
}

}  // namespace
