// What the fuzz targets share: a check that fails the run with the input, a
// quiet library log, the split of an input into fields, exactly sized copies
// (so that AddressSanitizer sees a read past a string's end), the store files
// of the sandbox, and the 26 arrays of a properties read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "cert_util_record.hpp"

// Fails the run on the current input, which libFuzzer then keeps as a crash.
#define FUZZ_CHECK(condition)                                                   \
    do {                                                                        \
        if (!(condition)) ::fuzz::check_failed(#condition, __FILE__, __LINE__); \
    } while (0)

namespace fuzz {

[[noreturn]] void check_failed(const char *condition, const char *file, int line);

// Drops the library's warnings, which every refused input logs, and turns
// a critical (a GLib precondition that failed) or an error into a crash.
void quiet_library_log();

// Stops the process unless it runs inside a sandbox of scripts/sandbox: the
// store targets write the store's fixed paths.
void require_sandbox();

// The input cut at every NUL byte, at most `limit` fields (the last keeps
// the rest, NULs included, but is cut at its first NUL when used as a string).
std::vector<std::string> split_fields(const std::uint8_t *data, std::size_t size, std::size_t limit);

// A copy of the string whose terminating NUL is the last readable byte: an
// unreadable page follows it, so that a read past the end crashes even in
// code that the sanitizers do not see (GLib). Longer strings than a page go
// to the heap, where only instrumented code is caught.
class ExactString {
public:
    explicit ExactString(const std::string &text);
    ~ExactString();
    ExactString(ExactString &&other) noexcept;
    ExactString(const ExactString &) = delete;
    ExactString &operator=(const ExactString &) = delete;
    ExactString &operator=(ExactString &&) = delete;

    const char *get() const { return text_; }

private:
    char *page_ = nullptr;  // a readable page with an unreadable one after it, or nullptr
    std::vector<char> heap_;
    const char *text_ = nullptr;
};

bool is_utf8(const std::string &text);
// Characters of valid UTF-8 text.
std::size_t utf8_length(const std::string &text);

// The two key files of the store, whole.
std::string read_file(const char *path);
void write_file(const char *path, const std::string &content);

// The arrays of one cert_util_get_properties call: the ids, then the 25
// values in record order. Released with cert_util_ptr_array_destroy.
class RecordArrays {
public:
    static constexpr std::size_t kCount = 1 + cert_util::kRecordSize;
    RecordArrays();
    ~RecordArrays();
    RecordArrays(const RecordArrays &) = delete;
    RecordArrays &operator=(const RecordArrays &) = delete;

    int read(const char *id);
    GPtrArray *at(std::size_t i) const { return i == 0 ? ids_ : values_[i - 1]; }
    // Element `record` of array `i`, nullopt for a NULL element.
    std::optional<std::string> value(std::size_t i, guint record) const;

private:
    GPtrArray *ids_;
    cert_util::RecordArrays values_;
};

}  // namespace fuzz
