// The ids that import gives certificates.
#pragma once

#include <functional>
#include <string>

#include "record.h"

namespace tool {

// The name an id is made from: the subject's common name, else its
// organization, else the first 16 hex digits of the SHA-256 fingerprint.
// Control characters in a name become spaces (an id must not hold them),
// and the spaces at either end go; a name with nothing else is passed over.
std::string id_name(const Record &record, const std::string &fingerprint);

// The first id of "NAME", "NAME #2", "NAME #3" ... that is not taken, with
// NAME cut by characters as far as needed for the whole id to keep to
// `max_chars`, and a space left at the cut dropped.
std::string unique_id(const std::string &name, const std::function<bool(const std::string &)> &taken, int max_chars);

}  // namespace tool
