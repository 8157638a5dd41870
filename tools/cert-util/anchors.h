// The store's trust anchors: its "ca" and "trusted" certificates, read
// from their files, in index order.
#pragma once

#include <string>
#include <vector>

#include "certificate_files.h"
#include "handles.h"
#include "store_reading.h"

namespace tool {

struct Anchor {
    std::string id;
    Certificate certificate;
};

// The anchors among the entries of an index read already, from their files
// in `folders`; an entry whose file holds no certificate, or whose folder is
// refused, is passed over, with a warning if asked.
std::vector<Anchor> anchors_among(const StoreFolders &folders, const std::vector<Entry> &index,
                                  const RecordsById &by_id, bool warn);

// Every anchor of the store, as anchors_among() gives them. Returns the exit
// status (a failure to read the store, or a refused folder of the anchors,
// has been reported).
int read_anchors(const StoreFolders &folders, std::vector<Anchor> &anchors, bool warn = true);

}  // namespace tool
