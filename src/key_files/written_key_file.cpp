#include "key_files/written_key_file.h"

#include <cstdio>
#include <unistd.h>

#include "cert_util.h"
#include "errors/report.h"

namespace cert_util {

void give_to_store_accounts(const char *path) noexcept {
    uid_t uid = cert_util_uid_wsd();
    gid_t gid = cert_util_gid_cert();
    if (::chown(path, uid, gid) < 0) report_failure(CERT_UTIL_ERR_GENERAL, "Failed to chown file '%s'", path);
}

void flush_and_sync() noexcept {
    std::fflush(nullptr);
    ::sync();
}

}  // namespace cert_util
