// The 25 fields of a certificate's record, in the order in which the library
// stores them and takes them as arguments.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace tool {

inline constexpr std::array<const char *, 25> kRecordKeys = {
    "type", "serial_no", "version", "sign_algorithm", "key",       "key_len",   "key_algorithm", "s_C",
    "s_ST", "s_L",       "s_O",     "s_OU",           "s_CN",      "i_C",       "i_ST",          "i_L",
    "i_O",  "i_OU",      "i_CN",    "not_before",     "not_after", "signature", "key_usage",     "ext_key_usage",
    "pem"};

// Positions of the fields that the tool reads by meaning.
enum Field : std::size_t {
    kType = 0,
    kSerial,
    kVersion,
    kSignAlgorithm,
    kKey,
    kKeyLen,
    kKeyAlgorithm,
    kSubjectFirst,  // s_C; s_ST to s_CN follow
    kSubjectO = kSubjectFirst + 3,
    kSubjectCN = kSubjectFirst + 5,
    kIssuerFirst,  // i_C; i_ST to i_CN follow
    kIssuerCN = kIssuerFirst + 5,
    kNotBefore,
    kNotAfter,
    kSignature,
    kKeyUsage,
    kExtKeyUsage,
    kPem,
};

// The six name parts of the subject and of the issuer, in record order.
inline constexpr std::size_t kNameParts = 6;

using Record = std::array<std::string, kRecordKeys.size()>;

}  // namespace tool

static_assert(tool::kPem + 1 == tool::kRecordKeys.size());
