/*
 * Finds certificates that are installed already, and leftover records that an install may replace.
 * The constructor files every stored record under its identity and marks whether the index names
 * it; match looks at the marked ones, the leftover functions at the rest. add and forget_leftover
 * keep this picture in step with the store, so that it need not be read again after each install.
 */
#include "duplicates.h"

#include <algorithm>

#include "certificate.h"
#include "diagnostics.h"
#include "exit_status.h"

namespace tool {

Identity identity_of(const Record &record) {
    Identity identity;
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = record[kIdentityFields[i]];
    return identity;
}

Wanted Installed::fields() {
    Wanted wanted;
    for (std::size_t field : kIdentityFields) wanted.set(field);
    // To tell the same certificate from one that only shares the fields.
    wanted.set(kPem);
    return wanted;
}

Installed::Installed(const std::vector<Entry> &index, const std::vector<StoredRecord> &records,
                     FingerprintOfPem fingerprint_of)
    : fingerprint_of_(fingerprint_of) {
    // Collected first, as each record below is judged by whether its id is in the index.
    std::set<std::string> listed;
    for (const Entry &entry : index) listed.insert(entry.id);
    for (const StoredRecord &stored : records) {
        bool installed = listed.count(stored.id) > 0;
        // A multimap, since several records can share an identity.
        holders_.emplace(identity_of(stored.record), Holder{stored.id, stored.record[kPem], installed});
        if (!installed && !stored.id.empty()) leftover_ids_.insert(stored.id);
    }
}

std::optional<Installed::Match> Installed::match(const Record &record, const std::string &fingerprint) const {
    std::optional<Match> found;
    auto [first, end] = holders_.equal_range(identity_of(record));
    // The same fingerprint wins over a mere sharing of the fields, wherever it stands. If "a" only
    // shares them and "b" is the same, the answer is "b"; without "b" it is "a", with `same`
    // false. An empty fingerprint skips the comparison and gives the first installed holder.
    for (auto holder = first; holder != end; ++holder) {
        if (!holder->second.installed) continue;
        if (!fingerprint.empty() && fingerprint_of_(holder->second.pem) == fingerprint)
            return Match{holder->second.id, true};
        if (!found) found = Match{holder->second.id, false};
    }
    return found;
}

std::vector<std::string> Installed::leftovers_like(const Record &record) const {
    std::vector<std::string> ids;
    auto [first, end] = holders_.equal_range(identity_of(record));
    for (auto holder = first; holder != end; ++holder)
        if (leftover_ids_.count(holder->second.id) > 0) ids.push_back(holder->second.id);
    return ids;
}

std::vector<std::string> Installed::leftovers(const std::string &id, const Record &record) const {
    std::vector<std::string> ids = leftovers_like(record);
    // The leftover of `id` may have another identity and so be missing from the list; the search
    // keeps it from being named twice.
    if (leftover_ids_.count(id) > 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return ids;
}

void Installed::add(const std::string &id, const Record &record) {
    holders_.emplace(identity_of(record), Holder{id, record[kPem], true});
}

void Installed::forget_leftover(const std::string &id) {
    leftover_ids_.erase(id);
    // erase gives the next position, so the loop steps on only when it keeps a holder. An
    // installed holder with the same id stays, which allows add to come before this call.
    for (auto holder = holders_.begin(); holder != holders_.end();)
        holder = !holder->second.installed && holder->second.id == id ? holders_.erase(holder) : std::next(holder);
}

std::string installed_as(const std::optional<Installed::Match> &match) {
    if (!match) return "This certificate is already installed, by a record that no index entry names";
    if (match->same) return "This certificate is already installed as '" + match->id + "'";
    return "a different certificate with the same serial number and issuer is installed as '" + match->id + "'";
}

int refuse_installed(const std::string &id, const std::optional<Installed::Match> &match) {
    return fail(kExitAlreadyInstalled, "cannot install '%s': %s", id.c_str(), installed_as(match).c_str());
}

std::optional<Installed::Match> match_after_refusal(const Record &record, const std::string &fingerprint) {
    std::vector<Entry> index;
    std::vector<StoredRecord> records;
    forget_library_error();
    // The errors are forgotten before and after, so a failure of this reading does not pass for
    // the library's refusal that led here.
    bool read = read_index(index) && read_records(nullptr, records, Installed::fields());
    forget_library_error();
    if (!read) return std::nullopt;
    return Installed(index, records).match(record, fingerprint);
}

}  // namespace tool
