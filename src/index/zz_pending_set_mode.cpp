// Stand-in for the mode setter of src/fs until that subsystem is merged:
// delete this file then.

#include <cerrno>
#include <sys/stat.h>

#include "cert_util.h"
#include "common/errno_text.h"
#include "frame/report.h"

extern "C" int cert_util_set_mode_by_name(const char *path, mode_t mode) noexcept {
    if (::chmod(path, mode) != 0) {
        int err = errno;
        cert_util::report_failure(1, "Failed to set file access mode: %s", cert_util::ErrnoText<256>(err).c_str());
        return 1;
    }
    return 0;
}
