// What the benchmark learns from inside a call: the peak of heap bytes in
// use and the time spent in sync(). The program that links hooks.cpp takes
// the place of the C library's malloc family and sync() for every library it
// loads, libcert_util and GLib included.
#pragma once

#include <cstddef>

namespace bench {

// Heap bytes in use above the level at the start, at their highest while
// counting was on.
class HeapPeak {
public:
    HeapPeak() noexcept;
    ~HeapPeak();
    HeapPeak(const HeapPeak &) = delete;
    HeapPeak &operator=(const HeapPeak &) = delete;

    std::size_t bytes() const noexcept;
};

// Nanoseconds spent in sync() since the program started.
long long sync_nanoseconds() noexcept;

}  // namespace bench
