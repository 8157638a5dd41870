// Steps that follow every write of one of the store's key files.
#pragma once

namespace cert_util {

// Gives the file to user "wsd" and group "cert"; an unknown account keeps
// that half of the ownership. Reports "Failed to chown file '%s'"
// (CERT_UTIL_ERR_GENERAL) on failure, which callers do not treat as fatal.
void give_to_store_accounts(const char *path) noexcept;

// Flushes every output stream, then the file systems.
void flush_and_sync() noexcept;

}  // namespace cert_util
