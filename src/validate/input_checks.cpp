// Checks that callers apply to user input before they hand it to the store.
// Lengths count UTF-8 characters, not bytes, since that is what a user sees.

#include <array>
#include <cstring>

#include "cert_util.h"
#include "errors/report.h"

namespace cert_util {
namespace {

struct DnField {
    const char *label;  // as it reads in the message
    int limit;          // largest length in characters
};

// In argument order, which is also the order in which the fields are tested.
constexpr std::array<DnField, 5> kDnFields = {{
    {"State or province", 128},
    {"Locality", 128},
    {"Organization", 64},
    {"Organizational Unit", 64},
    {"Common Name", 64},
}};

// Counts within the string's own bytes: the count trusts lead bytes, and a
// character cut short by the NUL would otherwise carry it past the end.
long character_count(const char *text) { return g_utf8_strlen(text, static_cast<gssize>(std::strlen(text))); }

const char *id_at(const unsigned char *records, size_t index, size_t record_size) {
    // Records are the caller's own structures; nothing promises that a
    // record start is aligned for a pointer, so the id is copied out bytewise.
    const char *id;
    std::memcpy(&id, records + index * record_size, sizeof id);
    return id;
}

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

int cert_util_validate_dn(const char *state, const char *locality, const char *organization,
                          const char *organizational_unit, const char *common_name) noexcept {
    const std::array<const char *, kDnFields.size()> values = {state, locality, organization, organizational_unit,
                                                               common_name};
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == nullptr) continue;
        if (character_count(values[i]) > kDnFields[i].limit) {
            log_only("%s%s must not exceed %d characters", kLogPrefix, kDnFields[i].label, kDnFields[i].limit);
            return 1;
        }
    }
    return 0;
}

int cert_util_validate_id(const char *id) noexcept {
    if (id == nullptr) return 0;
    if (character_count(id) <= cert_util_max_id_len()) return 0;
    log_only("%sMaximum length of certificate id is %d UTF-8 characters", kLogPrefix, cert_util_max_id_len());
    return 1;
}

int cert_util_id_once_per_op(const void *records, int count, size_t record_size) noexcept {
    if (count < 1) return 0;
    // A malformed array is answered as a fault, so that a caller who refuses
    // the request on 1 does not go on with input that was never checked.
    g_return_val_if_fail(records != nullptr, 1);
    g_return_val_if_fail(record_size >= sizeof(const char *), 1);

    const auto *bytes = static_cast<const unsigned char *>(records);
    const auto n = static_cast<size_t>(count);
    // Equality is symmetric, so each unordered pair is compared once.
    for (size_t i = 0; i < n; ++i) {
        const char *first = id_at(bytes, i, record_size);
        if (first == nullptr) continue;
        for (size_t j = i + 1; j < n; ++j) {
            const char *second = id_at(bytes, j, record_size);
            if (second != nullptr && g_strcmp0(first, second) == 0) return 1;
        }
    }
    return 0;
}

int cert_util_is_posix_portable_filename(const char *name) noexcept {
    g_return_val_if_fail(name != nullptr, 0);

    // A leading hyphen would be taken for an option by the tools that get the name.
    if (name[0] == '\0' || name[0] == '-') return 0;
    for (const char *p = name; *p != '\0'; ++p) {
        const char c = *p;
        if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '-') return 0;
    }
    return 1;
}

}  // extern "C"
