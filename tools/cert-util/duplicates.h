// The library's duplicate rule, applied by the tool before any step.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "record.h"
#include "store_reading.h"

namespace tool {

// The certificates installed already, by what the library compares to find
// one: the serial number and the six issuer values, exactly as stored. Found
// out by the tool before any step, so that a duplicate changes nothing; the
// library's own check stays the final word.
class Installed {
public:
    // The fields of a record that it compares, to read no others.
    static Wanted fields();
    explicit Installed(const std::vector<StoredRecord> &records);
    // The id under which a certificate like `record` is installed, or nullptr.
    const std::string *id_of(const Record &record) const;
    void add(const std::string &id, const Record &record);

private:
    using Identity = std::array<std::string, kIdentityFields.size()>;
    static Identity identity_of(const Record &record);
    std::map<Identity, std::string> ids_;
};

// Reports the refusal of a certificate that is installed as `installed_id`
// and returns the exit status.
int refuse_installed(const std::string &id, const std::string &installed_id);

}  // namespace tool
