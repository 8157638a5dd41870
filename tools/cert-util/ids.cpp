#include "ids.h"

#include <glib.h>

namespace tool {
namespace {

constexpr std::size_t kFingerprintDigits = 16;

long characters(const std::string &text) { return g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())); }

std::string cut(const std::string &name, long max_chars) {
    if (max_chars < 0) max_chars = 0;
    if (characters(name) <= max_chars) return name;
    const char *end = g_utf8_offset_to_pointer(name.c_str(), max_chars);
    std::string kept(name.c_str(), static_cast<std::size_t>(end - name.c_str()));
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    return kept;
}

}  // namespace

std::string id_name(const Record &record, const std::string &fingerprint) {
    if (!record[kSubjectCN].empty()) return record[kSubjectCN];
    if (!record[kSubjectO].empty()) return record[kSubjectO];
    return fingerprint.substr(0, kFingerprintDigits);
}

std::string unique_id(const std::string &name, const std::function<bool(const std::string &)> &taken,
                      int max_chars) {
    for (unsigned n = 1;; ++n) {
        std::string suffix = n == 1 ? "" : " #" + std::to_string(n);
        std::string id = cut(name, max_chars - characters(suffix)) + suffix;
        if (!taken(id)) return id;
    }
}

}  // namespace tool
