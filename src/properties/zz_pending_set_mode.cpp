// Stand-in until the file-system services provide this function; remove it
// when they do.

#include <cerrno>
#include <sys/stat.h>

#include "cert_util.h"
#include "common/errno_text.h"
#include "frame/report.h"

extern "C" int cert_util_set_mode_by_name(const char *path, mode_t mode) noexcept {
    if (::chmod(path, mode) != 0) {
        cert_util::report_failure(1, "Failed to set file access mode: %s", cert_util::ErrnoText<256>(errno).c_str());
        return 1;
    }
    return 0;
}
