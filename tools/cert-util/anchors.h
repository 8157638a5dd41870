// The store's trust anchors: its "ca" and "trusted" certificates, read
// from their files, in index order.
#pragma once

#include <string>
#include <vector>

#include "handles.h"

namespace tool {

struct Anchor {
    std::string id;
    Certificate certificate;
};

// Every anchor of the store; an entry whose file holds no certificate is
// passed over, with a warning if asked. Returns the exit status (a failure
// to read the store has been reported).
int read_anchors(std::vector<Anchor> &anchors, bool warn = true);

}  // namespace tool
