/*
 * Gives the fuzz targets their failure path, input splitting, guarded strings and store access. A
 * target's start-up calls come first, since they install the log handler and set the flag that
 * check_failed reads later. Guarded pages move between a process-wide pool and the ExactString
 * objects, which take one on construction and hand it back on destruction. Failures end in abort,
 * except a missing sandbox, which exits with status 2.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

#include "cert_util.h"
#include "sandbox.h"

namespace fuzz {
namespace {

bool g_writes_store = false;  // set by require_sandbox

void library_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
    if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) == 0) return;
    std::fprintf(stderr, "fuzz: %s logged: %s\n", domain ? domain : "the library", message);
    std::abort();
}

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Readable pages, each followed by an unreadable one, kept for reuse: a
// fuzz run makes millions of strings.
std::vector<char *> g_guarded_pages;

// Maps two pages and closes the second, so one byte past the first faults. Pages are never
// unmapped, and a reused one still holds its earlier text.
char *take_guarded_page() {
    if (!g_guarded_pages.empty()) {
        char *page = g_guarded_pages.back();
        g_guarded_pages.pop_back();
        return page;
    }
    const std::size_t page = page_size();
    void *region = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED || ::mprotect(static_cast<char *>(region) + page, page, PROT_NONE) != 0) {
        std::perror("fuzz: guarded page");
        std::abort();
    }
    return static_cast<char *>(region);
}

}  // namespace

void check_failed(const char *condition, const char *file, int line) {
    std::fprintf(stderr, "fuzz: check failed at %s:%d: %s\n", file, line, condition);
    // The store as the failed check saw it, for the report.
    if (g_writes_store)
        for (const char *path : {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full()})
            std::fprintf(stderr, "fuzz: %s holds:\n%s\n", path, read_file(path).c_str());
    std::abort();
}

void quiet_library_log() { g_log_set_default_handler(library_log, nullptr); }

void require_sandbox() {
    g_writes_store = true;
    if (test::in_sandbox()) return;
    std::fprintf(stderr, "fuzz: this target writes the store; run it inside scripts/sandbox\n");
    std::exit(2);
}

// With limit 3, the bytes a NUL b NUL c NUL d give "a", "b" and "c NUL d". Empty input still gives
// one empty field, so callers that index further must resize.
std::vector<std::string> split_fields(const std::uint8_t *data, std::size_t size, std::size_t limit) {
    std::vector<std::string> fields;
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    while (fields.size() + 1 < limit) {
        const char *nul = static_cast<const char *>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
        if (!nul) break;
        fields.emplace_back(p, nul);
        p = nul + 1;
    }
    fields.emplace_back(p, end);
    return fields;
}

ExactString::ExactString(const std::string &text) {
    const std::size_t length = std::strlen(text.c_str());
    const std::size_t page = page_size();
    if (length + 1 > page) {
        heap_.assign(text.c_str(), text.c_str() + length + 1);
        text_ = heap_.data();
        return;
    }
    page_ = take_guarded_page();
    // Aligns the copy to the page's end: with 4096-byte pages, "abc" takes 4 bytes from offset
    // 4092 and its NUL lands on 4095.
    char *at = page_ + page - (length + 1);
    std::memcpy(at, text.c_str(), length + 1);
    text_ = at;
}

ExactString::~ExactString() {
    if (page_) g_guarded_pages.push_back(page_);
}

// Clearing the source's page_ keeps two destructors from pooling the same page. Moving the vector
// keeps its buffer, so text_ stays valid for heap strings too.
ExactString::ExactString(ExactString &&other) noexcept
    : page_(std::exchange(other.page_, nullptr)), heap_(std::move(other.heap_)), text_(other.text_) {}

bool is_utf8(const std::string &text) { return g_utf8_validate(text.c_str(), -1, nullptr); }

std::size_t utf8_length(const std::string &text) {
    // The byte bound keeps GLib from counting a character cut short at the end: a lone 0xC3 counts
    // as 0.
    return static_cast<std::size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(std::strlen(text.c_str()))));
}

std::string read_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const char *path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing first flushes the buffer, so the test below also sees a late write error.
    out.close();
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path);
        std::abort();
    }
}

// The arrays get no element free function, because cert_util_ptr_array_destroy frees the elements
// itself.
RecordArrays::RecordArrays() : ids_(g_ptr_array_new()) {
    for (auto &array : values_) array = g_ptr_array_new();
}

RecordArrays::~RecordArrays() {
    cert_util_ptr_array_destroy(ids_);
    for (auto *array : values_) cert_util_ptr_array_destroy(array);
}

int RecordArrays::read(const char *id) { return cert_util::get_properties(id, ids_, values_); }

std::optional<std::string> RecordArrays::value(std::size_t i, guint record) const {
    // g_ptr_array_index checks no bounds, so record must be below the array's length.
    const auto *s = static_cast<const char *>(g_ptr_array_index(at(i), record));
    if (!s) return std::nullopt;
    return std::string(s);
}

}  // namespace fuzz
