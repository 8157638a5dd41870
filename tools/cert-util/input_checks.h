// The library's checks of user input, applied before anything changes.
#pragma once

#include <string>

#include "certificate.h"
#include "record.h"

namespace tool {

// Applies the library's checks of name fields to the subject and the issuer
// of a record about to be stored. False, with the reason, for one to refuse.
bool names_acceptable(const Record &record, std::string &why);

// Applies the upload limit of the library's callers to a certificate's DER
// form: the certificate itself, not the text that a file holds around it.
bool size_acceptable(std::size_t der_size, std::string &why);

// Applies the library's id check, and refuses the empty id and ids that
// would break what the tool and others show: text that is not UTF-8, and
// control characters (a line feed would split the index's listing).
bool id_acceptable(const std::string &id, std::string &why);

// The one certificate that `install ID FILE` or `replace ID FILE` takes:
// the id checked, FILE read ("-": standard input) and parsed, its DER form
// within the upload limit. `takes_one` ends the refusal of a file of several
// ("install takes one"). Reports a refusal and returns the exit status.
int read_single_certificate(const std::string &id, const std::string &file, const char *takes_one,
                            Certificate &certificate);

}  // namespace tool
