// A round trip of an arbitrary id, file name and 25 values through adding,
// storing, listing, reading and removing, in a store that already holds one
// certificate (the anchor); then the same record twice, under the id and
// under a second one, through the batch calls, which must leave both files
// byte for byte as the single calls do and give each item the single call's
// result.
//
// Input: ID NUL FILE-NAME [NUL VALUE]...; values past the last field are
// NULL. Valid UTF-8 that does not start with a form feed or a vertical tab
// comes back exactly as it went in (a NULL value as ""), anything else is
// refused with code 400 and changes nothing; removal takes the id out of both
// files and leaves the anchor as it was.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "fuzz_support.h"
#include "handles/glib_ptr.h"

using cert_util::Text;

namespace {

using Values = std::array<std::optional<std::string>, cert_util::kRecordSize>;

constexpr const char kAnchorId[] = "anchor";
constexpr const char kAnchorFile[] = "anchor.pem";

// A record of the anchor; its identity (serial number and issuer) is one
// that fuzzed values reach only by matching it byte for byte.
Values anchor_values() {
    Values v;
    const char *fixed[cert_util::kRecordSize] = {"cert",
                                                 "0A1B",
                                                 "3",
                                                 "sha256WithRSAEncryption",
                                                 "MIIB",
                                                 "2048",
                                                 "rsaEncryption",
                                                 "DE",
                                                 "Bavaria",
                                                 "Munich",
                                                 "Subject Org",
                                                 "Devices",
                                                 "device.example",
                                                 "DE",
                                                 "Bavaria",
                                                 "Munich",
                                                 "Issuer Org",
                                                 "PKI",
                                                 "Issuer CA",
                                                 "20240101000000Z",
                                                 "20340101000000Z",
                                                 "5A:5B",
                                                 "digitalSignature",
                                                 "serverAuth",
                                                 "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = fixed[i];
    return v;
}

int store(const char *id, const Values &values) {
    cert_util::RecordValues v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = values[i] ? values[i]->c_str() : nullptr;
    return cert_util::set_properties(id, v);
}

struct StoreFiles {
    std::string index;
    std::string properties;
    static StoreFiles now() {
        return {fuzz::read_file(cert_util_get_cert_conf_full()),
                fuzz::read_file(cert_util_get_properties_conf_full())};
    }
    void restore() const {
        fuzz::write_file(cert_util_get_cert_conf_full(), index);
        fuzz::write_file(cert_util_get_properties_conf_full(), properties);
    }
};

StoreFiles g_anchored;  // the store with the anchor and nothing else

using Entries = std::vector<std::pair<std::string, std::string>>;

// The listing, which must succeed.
Entries listed() {
    GPtrArray *ids = nullptr, *names = nullptr;
    int result = cert_util_get_ids_and_file_names(&ids, &names);
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(ids->len == names->len);
    Entries entries;
    for (guint i = 0; i < ids->len; ++i)
        entries.emplace_back(static_cast<const char *>(g_ptr_array_index(ids, i)),
                             static_cast<const char *>(g_ptr_array_index(names, i)));
    cert_util_ptr_array_destroy(ids);
    cert_util_ptr_array_destroy(names);
    return entries;
}

// What the store takes: valid UTF-8 that does not start with a form feed or a
// vertical tab, which the key-file writer does not escape. It comes back
// byte for byte.
bool storable(const std::string &text) { return fuzz::is_utf8(text) && text[0] != '\f' && text[0] != '\v'; }

struct Record {
    std::string id;
    Values values;  // as read back: never NULL
    bool operator==(const Record &) const = default;
};

// What a record reads back as: a NULL value is stored as "".
Record as_stored(const std::string &id, const Values &values) {
    Record r{id, values};
    for (auto &v : r.values) v = v.value_or("");
    return r;
}

std::vector<Record> read_records(const char *id, int expected_result) {
    fuzz::RecordArrays read;
    FUZZ_CHECK(read.read(id) == expected_result);
    std::vector<Record> records;
    if (expected_result != 0) return records;
    for (std::size_t i = 1; i < fuzz::RecordArrays::kCount; ++i) FUZZ_CHECK(read.at(i)->len == read.at(0)->len);
    for (guint r = 0; r < read.at(0)->len; ++r) {
        auto record_id = read.value(0, r);
        FUZZ_CHECK(record_id.has_value());
        Record record{*record_id, {}};
        for (std::size_t i = 0; i < cert_util::kRecordSize; ++i) record.values[i] = read.value(i + 1, r);
        records.push_back(std::move(record));
    }
    return records;
}

void check_refused(int result, const StoreFiles &before) {
    FUZZ_CHECK(result == 1);
    FUZZ_CHECK(cert_util_error_code() == CERT_UTIL_ERR_INVALID_PARAM);
    FUZZ_CHECK(StoreFiles::now().index == before.index);
    FUZZ_CHECK(StoreFiles::now().properties == before.properties);
}

bool same_identity(const Values &a, const Values &b) {
    for (std::size_t field : cert_util::kIdentityFields)
        if (!a[field] || !b[field] || *a[field] != *b[field]) return false;
    return true;
}

// A single call's result as a batch gives it: 0, or the code it recorded.
std::uint32_t item_result(int result) {
    std::uint32_t code = result == 0 ? 0 : cert_util_error_code();
    cert_util_clear_error();
    return code;
}

void check_batches_match_single_calls(const std::string &id, const std::string &file_name, const Values &values) {
    const std::string second = id + "+second";
    const std::vector<const char *> ids = {id.c_str(), second.c_str()};
    const std::vector<const char *> names = {file_name.c_str(), file_name.c_str()};

    g_anchored.restore();
    cert_util_clear_error();
    std::vector<std::uint32_t> single_results;
    for (const char *one : ids)
        single_results.push_back(item_result(cert_util_add_cert_to_cnf(one, file_name.c_str())));
    for (const char *one : ids) single_results.push_back(item_result(store(one, values)));
    const StoreFiles singles = StoreFiles::now();

    g_anchored.restore();
    cert_util_clear_error();
    cert_util::RecordValues v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = values[i] ? values[i]->c_str() : nullptr;
    std::vector<std::uint32_t> added, stored;
    FUZZ_CHECK(cert_util::add_certs_to_cnf(ids, names, added) == 0);
    FUZZ_CHECK(cert_util::set_properties_many(ids, {v, v}, stored) == 0);
    added.insert(added.end(), stored.begin(), stored.end());
    FUZZ_CHECK(added == single_results);
    FUZZ_CHECK(StoreFiles::now().index == singles.index);
    FUZZ_CHECK(StoreFiles::now().properties == singles.properties);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::require_sandbox();
    fuzz::quiet_library_log();
    if (store(kAnchorId, anchor_values()) != 0 || cert_util_add_cert_to_cnf(kAnchorId, kAnchorFile) != 0) {
        std::fprintf(stderr, "fuzz: cannot store the anchor certificate\n");
        std::exit(2);
    }
    g_anchored = StoreFiles::now();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto fields = fuzz::split_fields(data, size, 2 + cert_util::kRecordSize);
    fields.resize(std::max<std::size_t>(fields.size(), 2));
    const std::string id = fields[0];
    const std::string file_name = fields[1];
    Values values;
    for (std::size_t i = 0; i < values.size() && i + 2 < fields.size(); ++i) values[i] = fields[i + 2].c_str();
    const bool is_anchor = id == kAnchorId;

    g_anchored.restore();
    Entries entries = {{kAnchorId, kAnchorFile}};
    std::vector<Record> records = {as_stored(kAnchorId, anchor_values())};

    // Adding: a file name that the store does not take is refused.
    cert_util_clear_error();
    StoreFiles before = StoreFiles::now();
    int added = cert_util_add_cert_to_cnf(id.c_str(), file_name.c_str());
    if (!storable(file_name)) {
        check_refused(added, before);
    } else {
        FUZZ_CHECK(added == 0);
        FUZZ_CHECK(StoreFiles::now().properties == before.properties);
        if (is_anchor)
            entries[0].second = file_name;
        else
            entries.emplace_back(id, file_name);
    }
    const bool listed_id = is_anchor || added == 0;

    // Storing: values that the store does not take are refused, and so is a
    // second certificate with the anchor's identity.
    bool valid_values = true;
    for (const auto &v : values) valid_values = valid_values && (!v || storable(*v));
    cert_util_clear_error();
    before = StoreFiles::now();
    int stored = store(id.c_str(), values);
    if (!valid_values) {
        check_refused(stored, before);
    } else if (same_identity(values, anchor_values())) {
        FUZZ_CHECK(stored == 1 && cert_util_error_code() == CERT_UTIL_ERR_ALREADY_INSTALLED);
        FUZZ_CHECK(StoreFiles::now().properties == before.properties);
    } else {
        FUZZ_CHECK(stored == 0);
        FUZZ_CHECK(StoreFiles::now().index == before.index);
        if (is_anchor)
            records[0] = as_stored(id, values);
        else
            records.push_back(as_stored(id, values));
    }
    const bool has_record = is_anchor || stored == 0;

    // Listing, looking up and reading give back what is stored.
    FUZZ_CHECK(listed() == entries);
    cert_util_clear_error();
    Text file(cert_util_get_file_from_id(id.c_str()));
    if (listed_id)
        FUZZ_CHECK(file != nullptr && entries.back().second == file.get());
    else
        FUZZ_CHECK(file == nullptr && cert_util_error_code() == CERT_UTIL_ERR_UNKNOWN_CERT);
    FUZZ_CHECK(read_records(nullptr, 0) == records);
    if (has_record) FUZZ_CHECK(read_records(id.c_str(), 0) == std::vector<Record>{records.back()});

    // Removing takes the id out of the index, and its record with it; an id
    // without an entry changes nothing.
    cert_util_clear_error();
    before = StoreFiles::now();
    int removed = cert_util_remove_cert_from_cnf(id.c_str());
    if (!listed_id) {
        FUZZ_CHECK(removed == 1);
        FUZZ_CHECK(StoreFiles::now().index == before.index && StoreFiles::now().properties == before.properties);
    } else {
        // Without a record the entry still goes, and the call says it found no record.
        FUZZ_CHECK(removed == (has_record ? 0 : 1));
        entries.pop_back();
        if (has_record) records.pop_back();
    }
    FUZZ_CHECK(listed() == entries);
    cert_util_clear_error();
    Text gone(cert_util_get_file_from_id(id.c_str()));
    if (listed_id) FUZZ_CHECK(gone == nullptr && cert_util_error_code() == CERT_UTIL_ERR_UNKNOWN_CERT);
    FUZZ_CHECK(read_records(nullptr, 0) == records);

    check_batches_match_single_calls(id, file_name, values);
    return 0;
}
