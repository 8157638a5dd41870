/**
 * @file cert_util_record.hpp
 * @brief The properties record for C++ callers: its 25 keys, and the calls
 * of cert_util.h that take records taken as arrays.
 *
 * Header only; it adds no symbol to the library. The key table here is the
 * one the library itself stores and reads by.
 */
#ifndef CERT_UTIL_RECORD_HPP
#define CERT_UTIL_RECORD_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cert_util.h"

namespace cert_util {

inline constexpr std::size_t kRecordSize = 25;

/** The record's keys in record order, the argument order of the 25-value calls. */
inline constexpr std::array<const char *, kRecordSize> kRecordKeys = {
    "type", "serial_no", "version", "sign_algorithm", "key",       "key_len",   "key_algorithm", "s_C",
    "s_ST", "s_L",       "s_O",     "s_OU",           "s_CN",      "i_C",       "i_ST",          "i_L",
    "i_O",  "i_OU",      "i_CN",    "not_before",     "not_after", "signature", "key_usage",     "ext_key_usage",
    "pem",
};

/** Positions in kRecordKeys. */
enum RecordField : std::size_t {
    kType,
    kSerialNo,
    kVersion,
    kSignAlgorithm,
    kKey,
    kKeyLen,
    kKeyAlgorithm,
    kSubjectC,
    kSubjectST,
    kSubjectL,
    kSubjectO,
    kSubjectOU,
    kSubjectCN,
    kIssuerC,
    kIssuerST,
    kIssuerL,
    kIssuerO,
    kIssuerOU,
    kIssuerCN,
    kNotBefore,
    kNotAfter,
    kSignature,
    kKeyUsage,
    kExtKeyUsage,
    kPem,
};

/** The six parts of a name, "C" to "CN", follow each other for the subject and the issuer. */
inline constexpr std::size_t kNameParts = 6;

/**
 * The identity of a certificate for the duplicate rule, in comparison order:
 * the serial number, then the six issuer values "i_C" to "i_CN".
 */
inline constexpr std::array<std::size_t, 1 + kNameParts> kIdentityFields = {kSerialNo, kIssuerC, kIssuerST,
                                                                            kIssuerL,  kIssuerO, kIssuerOU,
                                                                            kIssuerCN};

static_assert(kPem + 1 == kRecordSize);
static_assert(CERT_UTIL_RECORD_SIZE == kRecordSize);
static_assert(std::string_view(kRecordKeys[kSerialNo]) == "serial_no");
static_assert(std::string_view(kRecordKeys[kSubjectC]) == "s_C");
static_assert(std::string_view(kRecordKeys[kIssuerC]) == "i_C");
static_assert(std::string_view(kRecordKeys[kIssuerCN]) == "i_CN");
static_assert(std::string_view(kRecordKeys[kNotAfter]) == "not_after");

/** The 25 values of a record in record order; any may be NULL. */
using RecordValues = std::array<const char *, kRecordSize>;
/** The 25 arrays that cert_util_get_properties() fills; NULL for a key not wanted. */
using RecordArrays = std::array<GPtrArray *, kRecordSize>;

/** cert_util_set_properties() with the values as an array. */
inline int set_properties(const char *id, const RecordValues &v) noexcept {
    return cert_util_set_properties(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                                    v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22],
                                    v[23], v[24]);
}

/** cert_util_get_properties() with the key arrays as an array. */
inline int get_properties(const char *id, GPtrArray *ids, const RecordArrays &a) noexcept {
    return cert_util_get_properties(id, ids, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                                    a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21],
                                    a[22], a[23], a[24]);
}

/** The values of many records one after another, as cert_util_set_properties_many() takes them. */
inline std::vector<const char *> values_of_many(const std::vector<RecordValues> &records) {
    std::vector<const char *> values;
    values.reserve(records.size() * kRecordSize);
    for (const RecordValues &record : records) values.insert(values.end(), record.begin(), record.end());
    return values;
}

/** cert_util_set_properties_many() with one id and one RecordValues per item; `results` gets one
 * result per item. */
inline int set_properties_many(const std::vector<const char *> &ids, const std::vector<RecordValues> &records,
                               std::vector<std::uint32_t> &results) {
    results.assign(ids.size(), CERT_UTIL_ERR_GENERAL);
    if (records.size() != ids.size()) return 1;
    return cert_util_set_properties_many(ids.size(), ids.data(), values_of_many(records).data(), results.data());
}

/** cert_util_add_certs_to_cnf() with one id and one file name per item; `results` gets one result per item. */
inline int add_certs_to_cnf(const std::vector<const char *> &ids, const std::vector<const char *> &file_names,
                            std::vector<std::uint32_t> &results) {
    results.assign(ids.size(), CERT_UTIL_ERR_GENERAL);
    if (file_names.size() != ids.size()) return 1;
    return cert_util_add_certs_to_cnf(ids.size(), ids.data(), file_names.data(), results.data());
}

}  // namespace cert_util

#endif
