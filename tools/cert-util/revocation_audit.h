// What the audit of the store finds about the installed revocation lists.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tool {

struct RevocationFinding {
    std::string kind;
    std::string subject;
    std::string detail;
};

// A file of lists that cannot be read ("crl-file"); lists that no anchor of
// the store issued ("crl-without-issuer"); lists past their next update
// ("crl-expired") or within `soon` seconds of it ("crl-expires-soon");
// installed certificates that a list revokes ("revoked").
std::vector<RevocationFinding> audit_revocation_lists(long long soon, std::time_t now);

}  // namespace tool
