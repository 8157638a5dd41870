// Whether the test runs under valgrind: its own work (a tenfold cost per
// call, and write(2) calls of its own) changes what some tests can do.
#pragma once

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace test {

inline bool under_valgrind() { return RUNNING_ON_VALGRIND != 0; }

}  // namespace test
