#include "duplicates.h"

#include "diagnostics.h"
#include "exit_status.h"

namespace tool {

Wanted Installed::fields() {
    Wanted wanted;
    for (std::size_t field : kIdentityFields) wanted.set(field);
    return wanted;
}

Installed::Identity Installed::identity_of(const Record &record) {
    Identity identity;
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = record[kIdentityFields[i]];
    return identity;
}

Installed::Installed(const std::vector<StoredRecord> &records) {
    for (const StoredRecord &stored : records) add(stored.id, stored.record);
}

const std::string *Installed::id_of(const Record &record) const {
    auto found = ids_.find(identity_of(record));
    return found == ids_.end() ? nullptr : &found->second;
}

void Installed::add(const std::string &id, const Record &record) { ids_.emplace(identity_of(record), id); }

int refuse_installed(const std::string &id, const std::string &installed_id) {
    return fail(kExitAlreadyInstalled, "cannot install '%s': This certificate is already installed as '%s'",
                id.c_str(), installed_id.c_str());
}

}  // namespace tool
