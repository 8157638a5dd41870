// The tool's own lock on the store, held for the whole of a command. The
// library locks each key file for one call only, but an install is several
// calls after a check that its id is free: two cert-util processes would
// otherwise both pass the check and overwrite each other's entry and record.
//
// It lives on two files of the tool's in "mgmt/", root's and group "cert"'s
// alone (0640), so that no other user can open them to hold it:
// "store.lock", which readers share and a writer holds alone, and
// "store-writer.lock", which a writer holds while it waits for the first and
// readers pass through, so that readers that come after a waiting writer
// wait behind it instead of keeping it out for good.
#pragma once

#include "unique_fd.h"

namespace tool {

class StoreLock {
public:
    enum class Mode { shared, exclusive };

    // Takes the lock, waiting at most as long as the library waits for its
    // own; held() tells whether that worked (the failure has been reported).
    explicit StoreLock(Mode mode);
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    // A reader holds no lock where "mgmt/" is a link or no folder: no
    // cert-util can change the store then.
    bool held() const { return fd_.valid() || !needed_; }

private:
    UniqueFd fd_;  // closing it releases the lock
    bool needed_ = true;
};

}  // namespace tool
