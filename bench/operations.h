// The library operations that the benchmarks time, each beside its floor:
// the same work on the same files done with GKeyFile (or the C library)
// directly, without anything that the library adds to it.
#pragma once

#include <cstddef>
#include <vector>

#include <glib.h>

#include "records.h"

namespace bench {

// The store files of one benchmark, laid from the image of `size` records.
class Store {
public:
    explicit Store(std::size_t size);

    // Writes both key files anew, in place, so that their owner and mode stay.
    void lay() const;

    std::size_t size() const noexcept { return image_.records.size(); }
    const StoreImage &image() const noexcept { return image_; }
    // The record that lookups and removals name: the one in the middle.
    const Record &middle() const { return image_.records[image_.records.size() / 2]; }
    const Record &last() const { return image_.records.back(); }

private:
    const StoreImage &image_;
};

// What a call hands back, released once the clock has stopped.
class Leftovers {
public:
    Leftovers();
    ~Leftovers() { release(); }
    Leftovers(const Leftovers &) = delete;
    Leftovers &operator=(const Leftovers &) = delete;

    GPtrArray *array();  // a new string array, destroyed on release
    void adopt(GPtrArray *array) { arrays_.push_back(array); }
    void text(gchar *text) { texts_.push_back(text); }
    void release();

private:
    std::vector<GPtrArray *> arrays_;
    std::vector<gchar *> texts_;
};

// Which store file an operation reads or writes.
enum class Files { none, index, properties, both };

// One step: true when the library (or the floor) gave the expected result.
using Step = bool (*)(const Store &, Leftovers &);

struct Operation {
    const char *name;
    Files files;
    // The store must be laid anew before every call.
    bool changes_store;
    // Calls fflush and sync.
    bool syncs;
    Step call;
    Step floor;
};

const std::vector<Operation> &operations();

// Bytes of the store files that the operation works on.
std::size_t store_bytes(Files files);

// A real certificate's PEM text: one of the machine's CA certificates when
// there are any, a made-up one of the same length otherwise.
const char *real_pem();

}  // namespace bench
