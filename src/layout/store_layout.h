// What the library itself needs of the store's layout beyond the getters of
// cert_util.h.
#pragma once

#include <sys/types.h>

namespace cert_util {

// Mode of the store's key files: read and write for owner and group only.
inline constexpr mode_t kStoreFileMode = 0660;

}  // namespace cert_util
