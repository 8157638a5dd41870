// The CA file: the PEM text of every anchor, in order, each after a comment
// line "# ID" (the id escaped for a line).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "trust_set.h"

namespace tool {

std::string ca_file_text(const std::vector<TrustItem> &items);

// The anchors of a CA file as ca_file_text() writes it: ids and PEM texts.
using PublishedAnchors = std::vector<std::pair<std::string, std::string>>;
PublishedAnchors anchors_of_ca_file(const std::string &text);

// Replaces the CA file at `path` by rename when it is not `text` already, as
// published (root's, 0644); `before` gets what it held. False, with the
// reason; the file then stays as it was.
bool publish_ca_file(const std::string &path, const std::string &text, std::string &before, bool &written,
                     std::string &why);

}  // namespace tool
