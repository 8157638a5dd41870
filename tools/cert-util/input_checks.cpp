/*
 * Decides whether user input may go into the store, and gives a reason when it may not. The
 * predicates fill `why` and return false, while read_single_certificate() chains them for one file
 * and turns the first refusal into a reported exit status. The id is judged before the file is
 * read, and size is measured on the parsed certificate.
 */
#include "input_checks.h"

#include <glib.h>

#include "cert_util.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "input.h"

namespace tool {

namespace {

bool holds_control(const std::string &text) {
    // Stepping by character needs valid UTF-8, so callers must validate the text first.
    for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p))
        if (g_unichar_iscntrl(g_utf8_get_char(p))) return true;
    return false;
}

}  // namespace

bool names_acceptable(const Record &r, std::string &why) {
    forget_library_error();
    // Each name's fields lie in a row from its country, so first + 1 to first + 5 are the five
    // after it.
    for (std::size_t first : {kSubjectC, kIssuerC}) {
        // Country is not among the checked fields.
        if (cert_util_validate_dn(r[first + 1].c_str(), r[first + 2].c_str(), r[first + 3].c_str(),
                                  r[first + 4].c_str(), r[first + 5].c_str()) != 0)
            return refuse(why, std::string(first == kSubjectC ? "subject" : "issuer") + ": " +
                                   take_library_error().message);
    }
    return true;
}

bool size_acceptable(std::size_t der_size, std::string &why) {
    const auto limit = static_cast<std::size_t>(cert_util_max_upload_sz());
    if (der_size <= limit) return true;
    return refuse(why, "its DER form is larger than " + std::to_string(limit) + " bytes");
}

bool id_acceptable(const std::string &id, std::string &why) {
    forget_library_error();
    if (id.empty()) return refuse(why, "an id must not be empty");
    // The explicit length makes a NUL byte inside the id fail here, so the c_str() calls below see
    // the whole id.
    if (!g_utf8_validate(id.c_str(), static_cast<gssize>(id.size()), nullptr))
        return refuse(why, "an id must be UTF-8 text");
    if (holds_control(id)) return refuse(why, "an id must not hold control characters");
    if (cert_util_validate_id(id.c_str()) != 0) return refuse(why, take_library_error().message);
    return true;
}

int read_single_certificate(const std::string &id, const std::string &file, const char *takes_one,
                            Certificate &certificate) {
    std::string why;
    if (!id_acceptable(id, why)) return fail(kExitRefused, "refused id '%s': %s", id.c_str(), why.c_str());
    std::string bytes;
    if (!read_input(file.c_str(), kLargestInputFile, bytes, why)) return fail(kExitRefused, "%s", why.c_str());
    std::vector<Certificate> certificates;
    if (!read_certificates(bytes, certificates, why))
        return fail(kExitRefused, "'%s': %s", file.c_str(), why.c_str());
    // Also catches a count of zero.
    if (certificates.size() != 1)
        return fail(kExitRefused, "'%s' holds %zu certificates; %s", file.c_str(), certificates.size(), takes_one);
    if (!size_acceptable(der_size(certificates[0].get()), why))
        return fail(kExitRefused, "refused '%s': %s", file.c_str(), why.c_str());
    // Assigned only after every check, so a refusal leaves the caller's certificate untouched.
    certificate = std::move(certificates[0]);
    return kExitOk;
}

}  // namespace tool
