// Short calls of the 25-value store functions for tests that need a record
// but do not look at its values.
#pragma once

#include <string>
#include <vector>

#include <glib.h>

#include "cert_util.h"
#include "cert_util_record.hpp"

namespace test {

// A record whose identity is its serial number and a fixed issuer; valid
// while `serial` is.
inline cert_util::RecordValues record_values(const std::string &serial) {
    using namespace cert_util;
    RecordValues v{};
    v[kType] = "cert";
    v[kSerialNo] = serial.c_str();
    v[kVersion] = "3";
    v[kSubjectCN] = "Subject";
    v[kIssuerC] = "DE";
    v[kIssuerST] = "Bavaria";
    v[kIssuerL] = "Munich";
    v[kIssuerO] = "Issuer Org";
    v[kIssuerOU] = "PKI";
    v[kIssuerCN] = "Issuer CA";
    v[kPem] = "pem";
    return v;
}

// Stores the record of record_values(). The id is not used as a value: ids
// may be any bytes, values must be UTF-8.
inline int store_record(const std::string &id, const std::string &serial) {
    return cert_util::set_properties(id.c_str(), record_values(serial));
}

// The ids of every stored record (id NULL) or of the record of one id, in
// file order; "<NULL>" for an id that does not decode. Empty when the read fails.
inline std::vector<std::string> stored_ids(const char *id) {
    GPtrArray *ids = g_ptr_array_new();
    int result = cert_util::get_properties(id, ids, cert_util::RecordArrays{});
    std::vector<std::string> out;
    for (guint i = 0; result == 0 && i < ids->len; ++i) {
        const char *s = static_cast<const char *>(g_ptr_array_index(ids, i));
        out.emplace_back(s ? s : "<NULL>");
    }
    cert_util_ptr_array_destroy(ids);
    return out;
}

}  // namespace test
