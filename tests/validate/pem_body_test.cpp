/*
 * Checks how the library takes the base64 body out of a PEM text, and the removal of single
 * characters from a string. Generated certificates give bodies whose exact base64 is known, a real
 * one shows that the result still decodes, and short made-up markers probe where the search for
 * the end begins. Results are held in a smart pointer that frees them with GLib, and an absent
 * body (null) is kept apart from an empty one.
 */
#include <string>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "no_record_fixture.h"

namespace {

constexpr const char kBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr const char kEnd[] = "-----END CERTIFICATE-----";

// The strings come from GLib's allocator or from the library under test and are released with
// g_free(); the default deleter of unique_ptr would call delete on them.
struct Freed {
    void operator()(char *p) const { g_free(p); }
};
using Result = std::unique_ptr<char, Freed>;

class PemBody : public test::NoRecordTest {};

// A made-up certificate of 200 bytes: its base64 and the PEM text that
// carries it in lines of 64 columns.
struct Pem {
    std::string base64;
    std::string text;
};

// 200 bytes give 268 base64 characters: four lines of 64 and a last one of 12. Another seed shifts
// every byte, which gives a different body of the same length.
Pem self_made_pem(int seed, const char *line_end = "\n") {
    guchar der[200];
    // The cast keeps the value modulo 256: with seed 1, byte 7 is 260 and is stored as 4.
    for (size_t i = 0; i < sizeof der; ++i) der[i] = static_cast<guchar>(i * 37 + seed);
    Pem pem;
    Result encoded(g_base64_encode(der, sizeof der));
    pem.base64 = encoded.get();
    pem.text = std::string(kBegin) + line_end;
    // substr() stops at the end of the text, so the last line, from offset 256, gets its 12
    // characters without a special case.
    for (size_t at = 0; at < pem.base64.size(); at += 64) pem.text += pem.base64.substr(at, 64) + line_end;
    pem.text += std::string(kEnd) + line_end;
    return pem;
}

// Characters are removed wherever they stand, byte by byte and with their case. Asking for '\0'
// removes nothing, since the terminator is not part of the text.
TEST_F(PemBody, RemoveCharacter) {
    struct Case {
        const char *input;
        char character;
        const char *expected;
    };
    const Case cases[] = {
        {"", 'a', ""},
        {"aaaa", 'a', ""},
        {"abc", '\0', "abc"},
        {"a b  c ", ' ', "abc"},
        {"\nA\nB\n", '\n', "AB"},
        {"AbA", 'a', "AbA"},
        {"caf\xC3\xA9\xC3", '\xC3', "caf\xA9"},  // 8-bit bytes, not the character they start
        {"x\ty\rz", ' ', "x\ty\rz"},
    };
    for (const auto &c : cases) {
        Result out(cert_util_remove_character(c.input, c.character));
        ASSERT_NE(out, nullptr) << c.input;
        // The result has to be a new string even when nothing was removed, because it is freed
        // while the input is a literal.
        EXPECT_NE(out.get(), c.input);
        EXPECT_STREQ(out.get(), c.expected) << c.input;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PemBody, CertificateInLinesComesBackAsOneLine) {
    const Pem pem = self_made_pem(1);
    // Guards the test itself: with a body of one line there would be no inner line feeds to
    // remove.
    ASSERT_GT(pem.base64.size(), 64u * 4);  // several full lines and a short last one
    Result out(cert_util_remove_pem_headers(pem.text.c_str(), kBegin, kEnd));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get()), pem.base64);
    EXPECT_TRUE(log.lines().empty());
}

// A real self-signed certificate (EC P-256, CN=pem-body.test), as a PEM tool writes it.
constexpr const char kRealCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB0zCCAXmgAwIBAgIUV4v9TlZWHHtUYvE0qmoImpAsT8AwCgYIKoZIzj0EAwIw\n"
    "PzELMAkGA1UEBhMCREUxGDAWBgNVBAoMD2NlcnRfdXRpbCB0ZXN0czEWMBQGA1UE\n"
    "AwwNcGVtLWJvZHkudGVzdDAeFw0yNjEyMjIxNzQ0NDVaFw0zNjEyMTkxNzQ0NDVa\n"
    "MD8xCzAJBgNVBAYTAkRFMRgwFgYDVQQKDA9jZXJ0X3V0aWwgdGVzdHMxFjAUBgNV\n"
    "BAMMDXBlbS1ib2R5LnRlc3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAT2ML7Y\n"
    "QcBhhDJuteAGBvp0flH4L/N19HFyi5i4pRazJU9JZFkjzg4nqkN5K3wEJlsf6q0t\n"
    "Nj14J7elNJSI1jt+o1MwUTAdBgNVHQ4EFgQUEnNerVfyz804NlqHibL0URNHsMMw\n"
    "HwYDVR0jBBgwFoAUEnNerVfyz804NlqHibL0URNHsMMwDwYDVR0TAQH/BAUwAwEB\n"
    "/zAKBggqhkjOPQQDAgNIADBFAiEAsYqRRAzP3hPb9RRADjYFQcvKeMcuB00jTHr8\n"
    "j6+gzvsCIG/A+P76WSPcfEpUjWVYFvmIqTdoyaIcp6IRslQzKnb0\n"
    "-----END CERTIFICATE-----\n";

TEST_F(PemBody, RealCertificateComesBackAsItsBase64Body) {
    Result out(cert_util_remove_pem_headers(kRealCertificate, kBegin, kEnd));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(
        std::string(out.get()),
        "MIIB0zCCAXmgAwIBAgIUV4v9TlZWHHtUYvE0qmoImpAsT8AwCgYIKoZIzj0EAwIwPzELMAkGA1UEBhMCREUxGDAWBgNVBAoMD2NlcnRfdXRpbCB0ZXN0czEWMBQGA1UEAwwNcGVtLWJvZHkudGVzdDAeFw0yNjEyMjIxNzQ0NDVaFw0zNjEyMTkxNzQ0NDVaMD8xCzAJBgNVBAYTAkRFMRgwFgYDVQQKDA9jZXJ0X3V0aWwgdGVzdHMxFjAUBgNVBAMMDXBlbS1ib2R5LnRlc3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAT2ML7YQcBhhDJuteAGBvp0flH4L/N19HFyi5i4pRazJU9JZFkjzg4nqkN5K3wEJlsf6q0tNj14J7elNJSI1jt+o1MwUTAdBgNVHQ4EFgQUEnNerVfyz804NlqHibL0URNHsMMwHwYDVR0jBBgwFoAUEnNerVfyz804NlqHibL0URNHsMMwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEAsYqRRAzP3hPb9RRADjYFQcvKeMcuB00jTHr8j6+gzvsCIG/A+P76WSPcfEpUjWVYFvmIqTdoyaIcp6IRslQzKnb0");
    // And the body is the certificate's DER: it decodes, starting with a SEQUENCE.
    gsize length = 0;
    // The length is taken from the decoder, since DER may contain zero bytes. The cast only lets
    // the same deleter free the buffer.
    Result der(reinterpret_cast<char *>(g_base64_decode(out.get(), &length)));
    ASSERT_GT(length, 2u);
    EXPECT_EQ(static_cast<unsigned char>(der.get()[0]), 0x30);
}

TEST_F(PemBody, CarriageReturnsStayInTheBody) {
    const Pem pem = self_made_pem(1, "\r\n");
    // Only line feeds are dropped. The first carriage return is the one that ends the line of the
    // begin marker; each of the five body lines then keeps its own, 274 characters in all.
    std::string expected = "\r";
    for (size_t at = 0; at < pem.base64.size(); at += 64) expected += pem.base64.substr(at, 64) + "\r";
    Result out(cert_util_remove_pem_headers(pem.text.c_str(), kBegin, kEnd));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get()), expected);
}

TEST_F(PemBody, OnlyTheFirstOfTwoBlocksIsRead) {
    const Pem first = self_made_pem(1), second = self_made_pem(2);
    // If both bodies were equal, the last comparison could not tell which block was read.
    ASSERT_NE(first.base64, second.base64);
    const std::string text = "leading text\n" + first.text + second.text;
    Result out(cert_util_remove_pem_headers(text.c_str(), kBegin, kEnd));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get()), first.base64);
}

TEST_F(PemBody, BodyBetweenMarkers) {
    struct Case {
        const char *name;
        const char *text;
        const char *begin;
        const char *end;
        const char *expected;  // nullptr: no body
    };
    // In "<ab>ody<b>" the search for "b>" finds it at offset 2, inside the begin marker and before
    // the body's start at 4, so there is no body. In "<b>e>tail" the end marker stands at offset
    // 3, just where the body starts, and the body is empty. An end marker that lies wholly before
    // the begin marker is ignored.
    const Case cases[] = {
        {"no begin marker", "QUJD\n-----END CERTIFICATE-----\n", kBegin, kEnd, nullptr},
        {"no end marker", "-----BEGIN CERTIFICATE-----\nQUJD\n", kBegin, kEnd, nullptr},
        {"end only before begin", "-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\nQUJD\n", kBegin, kEnd,
         nullptr},
        {"end before begin and after",
         "-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----", kBegin, kEnd,
         "QUJD"},
        {"markers adjacent", "-----BEGIN CERTIFICATE----------END CERTIFICATE-----", kBegin, kEnd, ""},
        {"only line feeds between", "-----BEGIN CERTIFICATE-----\n\n-----END CERTIFICATE-----", kBegin, kEnd, ""},
        {"spaces out, tabs kept", "<b> Q U\tJ D \n<e>", "<b>", "<e>", "QU\tJD"},
        {"text after end ignored", "<b>AB<e>CD<e>", "<b>", "<e>", "AB"},
        // The end marker is looked for from the start of the begin marker.
        {"equal markers", "-----X-----QUJD-----X-----", "-----X-----", "-----X-----", nullptr},
        {"end is the tail of begin", "-----BEGIN CERTIFICATE-----\nQUJD\nCERTIFICATE-----", kBegin,
         "CERTIFICATE-----", nullptr},
        {"end overlaps the tail of begin", "<ab>ody<b>", "<ab>", "b>", nullptr},
        {"end starts where begin ends", "<b>e>tail", "<b>", "e>", ""},
    };
    for (const auto &c : cases) {
        Result out(cert_util_remove_pem_headers(c.text, c.begin, c.end));
        // Null and "" are different answers: no body was found, or the markers enclose nothing.
        if (c.expected == nullptr) {
            EXPECT_EQ(out, nullptr) << c.name;
        } else {
            // Stops here on null, so that the comparison below has a string to read.
            ASSERT_NE(out, nullptr) << c.name;
            EXPECT_STREQ(out.get(), c.expected) << c.name;
        }
    }
    EXPECT_TRUE(log.lines().empty());
}

// Each call has exactly one null argument, so the count of four shows that every one of them is
// checked and logged once.
TEST_F(PemBody, NullArgumentsAreCriticalsAndGiveNull) {
    EXPECT_EQ(cert_util_remove_character(nullptr, 'a'), nullptr);
    EXPECT_EQ(cert_util_remove_pem_headers(nullptr, kBegin, kEnd), nullptr);
    EXPECT_EQ(cert_util_remove_pem_headers("<b>x<e>", nullptr, kEnd), nullptr);
    EXPECT_EQ(cert_util_remove_pem_headers("<b>x<e>", kBegin, nullptr), nullptr);
    EXPECT_EQ(criticals(), 4u);
    EXPECT_TRUE(log.warnings().empty());
}

}  // namespace
