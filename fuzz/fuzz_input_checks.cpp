// The four input checks on arbitrary strings and record arrays.
//
// Input: PARAMETER-BYTE FIELD [NUL FIELD]...; every field is checked as an
// id and as a file name, the first five are the name fields of a
// distinguished name, and all of them are the ids of one record array. The
// parameter byte's low three bits add to the record size (records need not be
// aligned); its high five bits make the id of record i NULL when bit i % 5
// is set.

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cert_util.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaxFields = 24;
constexpr std::size_t kMaxIdLength = 32;
constexpr std::size_t kDnLimits[] = {128, 128, 64, 64, 64};

// Whether a check with a character limit must refuse the text (a valid text
// that is longer), must accept it (a valid text within the limit, or any text
// of no more bytes than the limit), or may do either (a longer invalid text,
// whose character count is left open).
enum class Verdict { refuse, accept, open };

Verdict limit_verdict(const std::string &text, std::size_t limit) {
    if (fuzz::is_utf8(text)) return fuzz::utf8_length(text) > limit ? Verdict::refuse : Verdict::accept;
    return std::strlen(text.c_str()) <= limit ? Verdict::accept : Verdict::open;
}

void check_id(const std::string &id) {
    fuzz::ExactString copy(id);
    int result = cert_util_validate_id(copy.get());
    Verdict verdict = limit_verdict(copy.get(), kMaxIdLength);
    FUZZ_CHECK(result == 0 || result == 1);
    if (verdict != Verdict::open) FUZZ_CHECK(result == (verdict == Verdict::refuse ? 1 : 0));
}

// Absent fields are NULL, which no limit refuses.
void check_dn(const std::vector<std::string> &fields) {
    std::vector<fuzz::ExactString> copies;
    for (std::size_t i = 0; i < 5 && i < fields.size(); ++i) copies.emplace_back(fields[i]);
    const char *values[5] = {};
    bool must_refuse = false, must_accept = true;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        values[i] = copies[i].get();
        Verdict verdict = limit_verdict(values[i], kDnLimits[i]);
        must_refuse = must_refuse || verdict == Verdict::refuse;
        must_accept = must_accept && verdict == Verdict::accept;
    }
    int result = cert_util_validate_dn(values[0], values[1], values[2], values[3], values[4]);
    FUZZ_CHECK(result == 0 || result == 1);
    if (must_refuse) FUZZ_CHECK(result == 1);
    if (must_accept) FUZZ_CHECK(result == 0);
}

void check_file_name(const std::string &name) {
    fuzz::ExactString copy(name);
    const std::string plain = copy.get();
    static const char kPortable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
    bool portable = !plain.empty() && plain[0] != '-' && plain.find_first_not_of(kPortable) == std::string::npos;
    FUZZ_CHECK(cert_util_is_posix_portable_filename(copy.get()) == (portable ? 1 : 0));
}

// Records of `record_size` bytes, each starting with its id pointer, in one
// allocation of exactly their size.
void check_once_per_op(const std::vector<std::string> &fields, std::uint8_t parameter) {
    const std::size_t record_size = sizeof(const char *) + (parameter & 7u);
    const unsigned null_mask = parameter >> 3;
    std::vector<fuzz::ExactString> copies(fields.begin(), fields.end());
    std::vector<unsigned char> records(copies.size() * record_size, 0xA5);
    std::set<std::string> seen;
    bool repeated = false;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const char *id = (null_mask >> (i % 5)) & 1u ? nullptr : copies[i].get();
        std::memcpy(records.data() + i * record_size, &id, sizeof id);
        if (id && !seen.insert(id).second) repeated = true;
    }
    records.shrink_to_fit();
    const int count = static_cast<int>(copies.size());
    FUZZ_CHECK(cert_util_id_once_per_op(records.data(), count, record_size) == (repeated ? 1 : 0));
    // Records past the count are never looked at.
    FUZZ_CHECK(cert_util_id_once_per_op(records.data(), 0, record_size) == 0);
    FUZZ_CHECK(cert_util_id_once_per_op(records.data(), -count, record_size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet_library_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t parameter = data[0];
    auto fields = fuzz::split_fields(data + 1, size - 1, kMaxFields);
    for (const auto &field : fields) {
        check_id(field);
        check_file_name(field);
    }
    check_dn(fields);
    check_once_per_op(fields, parameter);
    return 0;
}
