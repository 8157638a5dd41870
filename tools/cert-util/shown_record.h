// One installed certificate as show and export read it.
#pragma once

#include <string>

#include "record.h"

namespace tool {

struct ShownRecord {
    std::string file;  // as the index holds it
    Record record;
};

// The index entry and record of an id; reports a failure (exit status 3 for
// an id that the index does not know) and returns the exit status.
int read_shown_record(const std::string &id, ShownRecord &shown);

}  // namespace tool
