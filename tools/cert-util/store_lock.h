// The tool's own lock on the store, held for the whole of a command. The
// library locks each key file for one call only, but an install is several
// calls after a check that its id is free: two cert-util processes would
// otherwise both pass the check and overwrite each other's entry and record.
#pragma once

#include "unique_fd.h"

namespace tool {

class StoreLock {
public:
    enum class Mode { shared, exclusive };

    // Takes the lock, waiting as long as the library waits for its own;
    // held() tells whether that worked (the failure has been reported).
    explicit StoreLock(Mode mode);
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;  // closing it releases the lock
};

}  // namespace tool
