// The audit of the store, and its repair.
#pragma once

#include <vector>

#include "audit/findings.h"

namespace tool {

// One look at the whole store; `days` ahead a certificate counts as expiring.
Audit audit_store(long long days);

struct Repair {
    Audit final;                    // what the last look still saw
    std::vector<Finding> repaired;  // what was mended and is gone, each once
};

// Mends what can be mended without losing a certificate, and only what two
// looks a few seconds apart both saw alike: a program that changes the store
// through the library meanwhile passes through states that look like
// faults (an entry before its record, a record after its entry), and
// leaves them again well within that time.
Repair repair_store(long long days);

}  // namespace tool
