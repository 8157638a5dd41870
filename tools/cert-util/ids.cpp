/*
 * Makes readable, unique ids for certificates. id_name picks and cleans a name from the record,
 * and unique_id shortens and numbers it until the caller's `taken` accepts it.
 */
#include "ids.h"

#include <glib.h>

#include "handles.h"

namespace tool {
namespace {

constexpr std::size_t kFingerprintDigits = 16;

long characters(const std::string &text) { return g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())); }

std::string cut(const std::string &name, long max_chars) {
    // A suffix longer than the limit gives a negative count, which would move the pointer below to
    // before the text.
    if (max_chars < 0) max_chars = 0;
    if (characters(name) <= max_chars) return name;
    const char *end = g_utf8_offset_to_pointer(name.c_str(), max_chars);
    std::string kept(name.c_str(), static_cast<std::size_t>(end - name.c_str()));
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    return kept;
}

// The name with a space for each control character, and for each byte that
// is not UTF-8, without spaces at either end.
std::string without_controls(const std::string &name) {
    // The loop steps by the length that each lead byte gives, which needs valid UTF-8.
    Text valid(g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size())));
    std::string out;
    for (const char *p = valid.get(); *p; p = g_utf8_next_char(p)) {
        if (g_unichar_iscntrl(g_utf8_get_char(p)))
            out += ' ';
        else
            out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    std::size_t first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
    // Nothing but spaces gives "", on which id_name tries the next field.
    return first == std::string::npos ? "" : out.substr(first, last - first + 1);
}

}  // namespace

std::string id_name(const Record &record, const std::string &fingerprint) {
    for (RecordField field : {kSubjectCN, kSubjectO})
        if (std::string name = without_controls(record[field]); !name.empty()) return name;
    return fingerprint.substr(0, kFingerprintDigits);
}

std::string unique_id(const std::string &name, const std::function<bool(const std::string &)> &taken,
                      int max_chars) {
    for (unsigned n = 1;; ++n) {
        std::string suffix = n == 1 ? "" : " #" + std::to_string(n);
        // The suffix is taken off the limit first: with 10 characters, "Example Root" and " #2"
        // leave 7 for the name, giving "Example #2".
        std::string id = cut(name, max_chars - characters(suffix)) + suffix;
        if (!taken(id)) return id;
    }
}

}  // namespace tool
