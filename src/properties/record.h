// The properties record: 25 keys in record order, which is also the order of
// the value arguments of cert_util_set_properties and of the key arrays of
// cert_util_get_properties.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace cert_util {

inline constexpr std::size_t kRecordSize = 25;

inline constexpr std::array<const char *, kRecordSize> kRecordKeys = {
    "type", "serial_no", "version", "sign_algorithm", "key",       "key_len",   "key_algorithm", "s_C",
    "s_ST", "s_L",       "s_O",     "s_OU",           "s_CN",      "i_C",       "i_ST",          "i_L",
    "i_O",  "i_OU",      "i_CN",    "not_before",     "not_after", "signature", "key_usage",     "ext_key_usage",
    "pem",
};

// The identity of a certificate for the duplicate rule, in comparison order:
// the serial number, then the six issuer values "i_C" to "i_CN".
inline constexpr std::array<std::size_t, 7> kIdentityFields = {1, 13, 14, 15, 16, 17, 18};

static_assert(std::string_view(kRecordKeys[kIdentityFields[0]]) == "serial_no");
static_assert(std::string_view(kRecordKeys[kIdentityFields[1]]) == "i_C");
static_assert(std::string_view(kRecordKeys[kIdentityFields[6]]) == "i_CN");

}  // namespace cert_util
