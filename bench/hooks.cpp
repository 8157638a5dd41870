#include "hooks.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

// The C library's own entry points, which these replacements forward to.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *ptr);
}

namespace {

// The benchmarks run on one thread; nothing here is shared across threads.
bool counting = false;
long long in_use = 0;
long long peak = 0;
long long sync_ns = 0;

void *counted(void *block) {
    if (block && counting) {
        in_use += static_cast<long long>(malloc_usable_size(block));
        if (in_use > peak) peak = in_use;
    }
    return block;
}

void uncount(void *block) {
    if (block && counting) in_use -= static_cast<long long>(malloc_usable_size(block));
}

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

// The build hides symbols by default; these must be seen by every library.
#define HOOK __attribute__((visibility("default")))

extern "C" {

HOOK void *malloc(size_t size) { return counted(__libc_malloc(size)); }

HOOK void *calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }

HOOK void *realloc(void *ptr, size_t size) {
    uncount(ptr);
    void *block = __libc_realloc(ptr, size);
    // A failed realloc leaves the old block in place.
    return counted(block ? block : (size ? ptr : nullptr));
}

HOOK void free(void *ptr) {
    uncount(ptr);
    __libc_free(ptr);
}

HOOK void *memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }

HOOK void *aligned_alloc(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }

HOOK int posix_memalign(void **out, size_t alignment, size_t size) {
    void *block = __libc_memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = counted(block);
    return 0;
}

HOOK void sync(void) {
    long long start = now_ns();
    ::syscall(SYS_sync);
    sync_ns += now_ns() - start;
}

}  // extern "C"

namespace bench {

// Blocks made before counting began and freed while it runs lower the level
// below the start; the peak is measured from the start all the same.
HeapPeak::HeapPeak() noexcept {
    in_use = 0;
    peak = 0;
    counting = true;
}

HeapPeak::~HeapPeak() { counting = false; }

std::size_t HeapPeak::bytes() const noexcept { return static_cast<std::size_t>(peak); }

long long sync_nanoseconds() noexcept { return sync_ns; }

}  // namespace bench
