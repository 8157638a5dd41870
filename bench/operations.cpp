/*
 * Runs each cert_util operation beside a floor that does the same job with GKeyFile, plain string
 * scans or flock, and offers the pairs as one table. A caller takes an Operation, builds a Store,
 * which writes both key files, and lays it again before a step that changes them. A step gets that
 * Store and a Leftovers, which takes what the step hands back so that freeing happens after it
 * returns. The records passed in live in statics built on first use, so a first call costs more
 * than later ones and should run before the clock counts.
 */
#include "operations.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "handles/glib_ptr.h"

namespace bench {
namespace {

using cert_util::KeyFile;
using cert_util::kRecordKeys;
using cert_util::Strv;
using cert_util::Text;

// Both markers stand without their newline, as pem_text in records.cpp writes them at the start of
// a line; the newline after the first one belongs to the body and is removed with the others.
constexpr const char kBeginMarker[] = "-----BEGIN CERTIFICATE-----";
constexpr const char kEndMarker[] = "-----END CERTIFICATE-----";

// The mode counts only when the file has to be created. The result is true when every byte was
// written and the close succeeded.
bool write_in_place(const char *path, const std::string &text) {
    int fd = ::open(path, O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write has stored nothing, so the same offset is tried again.
        if (n < 0 && errno == EINTR) continue;
        // An error or a write of zero bytes ends the loop with `done` short of the size, which the
        // last line turns into false.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // close stands first in the condition so that the descriptor is released after a short write
    // too.
    return ::close(fd) == 0 && done == text.size();
}

// ---- the records that the calls pass ----------------------------------------

// A record that no store holds: its id and serial number are its own.
const Record &fresh_record() {
    // Stores number their records from 0 up to their size, so index 1000000 stays clear of any
    // store of up to a million records, and of the batch, which starts at 2000000.
    static const Record record = make_record(1000000);
    return record;
}

// The middle record under a serial number that changes on every call, so
// that storing it again is never refused. The library's calls and the
// floor's take turns from two serial numbers of their own. Kept in `slot`,
// so that no record is copied while the clock runs.
const Record &changed_middle(const Store &store, Record &slot, const char *who) {
    // One counter serves both sides. When the bench swaps the order, the serial numbers run
    // call-0, floor-1, floor-0, call-1, so each differs from the one that the step before it
    // stored.
    static unsigned turn = 0;
    // The whole record is copied again only when the store's middle record is another one, as
    // after a change of size from 10 (record 5) to 100 (record 50).
    if (slot.id != store.middle().id) slot = store.middle();
    slot.values[cert_util::kSerialNo] = std::string(who) + std::to_string(turn++ % 2);
    return slot;
}

// A new id with the serial number and issuer of the last stored record, which
// the duplicate scan reaches last.
const Record &duplicate_of_last(const Store &store) {
    static Record slot;
    // The serial number tells whether the slot still matches the store, because the slot's id is
    // overwritten below and can't be compared. The slot starts with an empty serial number, so the
    // first call fills it.
    if (slot.values[cert_util::kSerialNo] != store.last().values[cert_util::kSerialNo]) {
        slot = store.last();
        slot.id = "duplicate-of-last";
    }
    return slot;
}

// The records of a batch that no store holds, each with an id and serial
// number of its own.
constexpr std::size_t kBatchSize = 100;

const std::vector<Record> &fresh_batch() {
    static const std::vector<Record> batch = [] {
        std::vector<Record> records;
        // Indexes 2000000 to 2000099.
        for (std::size_t k = 0; k < kBatchSize; ++k) records.push_back(make_record(2000000 + k));
        return records;
    }();
    return batch;
}

// The batch as the library's batch calls take it, made before the clock runs.
struct BatchArguments {
    // The pointers borrow from the strings of fresh_batch(). `values` is flat: field f of record k
    // is at k * kRecordSize + f, so records and fields must be appended in order.
    std::vector<const char *> ids, file_names, values;
    std::vector<std::uint32_t> results;
};

BatchArguments &batch_arguments() {
    // Not const, because each batch call writes its results into it. The borrowed pointers stay
    // good since the batch behind them is static and never changed.
    static BatchArguments arguments = [] {
        BatchArguments a;
        for (const Record &record : fresh_batch()) {
            a.ids.push_back(record.id.c_str());
            a.file_names.push_back(record.file_name.c_str());
            for (const std::string &value : record.values) a.values.push_back(value.c_str());
        }
        a.results.resize(kBatchSize);
        return a;
    }();
    return arguments;
}

// ---- GKeyFile directly ------------------------------------------------------

KeyFile load(const char *path, GKeyFileFlags flags) {
    // Owned from the start, so that a failed load frees it on the way out. Callers see a null
    // KeyFile and no reason, as the error is not asked for.
    KeyFile key_file(g_key_file_new());
    if (!g_key_file_load_from_file(key_file.get(), path, flags, nullptr)) return nullptr;
    return key_file;
}

// GLib writes a temporary file and renames it over the path, so a reader sees the old text or the
// new one and no mixture. This differs from write_in_place, which truncates the file that is
// there.
bool replace(GKeyFile *key_file, const char *path) {
    gsize length = 0;
    Text data(g_key_file_to_data(key_file, &length, nullptr));
    return g_file_set_contents_full(path, data.get(), static_cast<gssize>(length),
                                    GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT |
                                                          G_FILE_SET_CONTENTS_ONLY_EXISTING),
                                    0660, nullptr);
}

// In a program that links hooks.cpp, this sync() resolves to the timed replacement there; that is
// how a floor gets a sync share of its own.
void flush_and_sync() {
    std::fflush(nullptr);
    ::sync();
}

// kRecordKeys[k] names values[k], so both must keep the same order. A missing group is created at
// the first key; an existing one has its values overwritten.
void set_record(GKeyFile *store, const Record &record) {
    for (std::size_t k = 0; k < cert_util::kRecordSize; ++k)
        g_key_file_set_string(store, record.id.c_str(), kRecordKeys[k], record.values[k].c_str());
}

// Serves new and existing ids alike, since set_record adds or overwrites. The sync comes after the
// replacement, so that it covers the new file.
bool store_floor(const Record &record) {
    const char *path = cert_util_get_properties_conf_full();
    KeyFile store = load(path, G_KEY_FILE_KEEP_COMMENTS);
    if (!store) return false;
    set_record(store.get(), record);
    if (!replace(store.get(), path)) return false;
    flush_and_sync();
    return true;
}

// Reads the keys whose arrays are given (NULL: not wanted) of one group.
bool read_group(GKeyFile *store, const char *group, GPtrArray *ids, const cert_util::RecordArrays &arrays) {
    // The group name belongs to the caller, so the array gets a copy of its own.
    if (ids) g_ptr_array_add(ids, g_strdup(group));
    for (std::size_t k = 0; k < cert_util::kRecordSize; ++k) {
        if (!arrays[k]) continue;
        gchar *value = g_key_file_get_string(store, group, kRecordKeys[k], nullptr);
        // A missing key, or a missing group when a value is wanted, ends the read. The arrays may
        // then differ in length, but Leftovers still owns them and what they hold.
        if (!value) return false;
        // The string from GLib is already a fresh allocation, so it goes into the array without
        // another copy.
        g_ptr_array_add(arrays[k], value);
    }
    return true;
}

// A null `group` reads all groups in file order. Each group adds one entry to each wanted array,
// so entry n of every array belongs to the same record.
bool read_floor(const char *group, GPtrArray *ids, const cert_util::RecordArrays &arrays) {
    KeyFile store = load(cert_util_get_properties_conf_full(), G_KEY_FILE_KEEP_COMMENTS);
    if (!store) return false;
    if (group) return read_group(store.get(), group, ids, arrays);
    Strv groups(g_key_file_get_groups(store.get(), nullptr));
    // The list ends with a null pointer; a file without groups skips the loop and counts as a
    // successful read of nothing.
    for (gchar **g = groups.get(); *g; ++g)
        if (!read_group(store.get(), *g, ids, arrays)) return false;
    return true;
}

// Borrowed pointers: Leftovers owns the arrays. A null entry means that the value is not wanted.
struct Arrays {
    GPtrArray *ids = nullptr;
    cert_util::RecordArrays values{};
};

// Called inside the step, so the call and its floor both pay for making the arrays.
Arrays every_array(Leftovers &left) {
    Arrays a;
    a.ids = left.array();
    for (auto &v : a.values) v = left.array();
    return a;
}

// The other entries stay null, and read_group skips them before it looks up their keys.
Arrays ids_and_pem(Leftovers &left) {
    Arrays a;
    a.ids = left.array();
    a.values[cert_util::kPem] = left.array();
    return a;
}

int get_properties(const char *id, const Arrays &a) { return cert_util::get_properties(id, a.ids, a.values); }

// The pointers made here lead into `record`, which must stay unchanged until the library returns.
int set_properties(const Record &record) {
    return cert_util::set_properties(record.id.c_str(), value_pointers(record));
}

// ---- the steps ----------------------------------------------------------------

bool set_new_call(const Store &, Leftovers &) { return set_properties(fresh_record()) == 0; }
bool set_new_floor(const Store &, Leftovers &) { return store_floor(fresh_record()); }

// One slot for each side, so that after the first call on a store only the serial number has to be
// written.
Record call_slot, floor_slot;
bool set_existing_call(const Store &store, Leftovers &) {
    return set_properties(changed_middle(store, call_slot, "call-")) == 0;
}
bool set_existing_floor(const Store &store, Leftovers &) {
    return store_floor(changed_middle(store, floor_slot, "floor-"));
}

// Here refusal is the expected result: the step succeeds when the library returns 1 with this
// error code. The code is read before it is cleared, and the clearing happens whichever way the
// test went.
bool set_duplicate_call(const Store &store, Leftovers &) {
    bool refused = set_properties(duplicate_of_last(store)) == 1 &&
                   cert_util_error_code() == CERT_UTIL_ERR_ALREADY_INSTALLED;
    cert_util_clear_error();
    return refused;
}

// The floor of a refused store reads what the duplicate rule compares: every
// serial number, and the issuer values of a record while they are equal.
bool set_duplicate_floor(const Store &store, Leftovers &) {
    const Record &record = duplicate_of_last(store);
    KeyFile file = load(cert_util_get_properties_conf_full(), G_KEY_FILE_KEEP_COMMENTS);
    if (!file) return false;
    Strv groups(g_key_file_get_groups(file.get(), nullptr));
    for (gchar **g = groups.get(); *g; ++g) {
        bool equal = true;
        // Stops at the first unequal field, so a group that differs early costs few string copies.
        for (std::size_t k = 0; k < cert_util::kIdentityFields.size() && equal; ++k) {
            std::size_t field = cert_util::kIdentityFields[k];
            Text stored(g_key_file_get_string(file.get(), *g, kRecordKeys[field], nullptr));
            // A missing key counts as unequal. The null test must come first, as a std::string
            // can't be compared with a null pointer.
            equal = stored && record.values[field] == stored.get();
        }
        // The copy of the last record has to match somewhere; reaching the end without a match
        // means that the store is not the expected one.
        if (equal) return true;
    }
    return false;
}

// Both the return value and each record's own result must be 0.
bool set_many_call(const Store &, Leftovers &) {
    BatchArguments &a = batch_arguments();
    return cert_util_set_properties_many(kBatchSize, a.ids.data(), a.values.data(), a.results.data()) == 0 &&
           std::all_of(a.results.begin(), a.results.end(), [](std::uint32_t r) { return r == 0; });
}
// One load, the records put in, one write and one sync.
bool set_many_floor(const Store &, Leftovers &) {
    const char *path = cert_util_get_properties_conf_full();
    KeyFile store = load(path, G_KEY_FILE_KEEP_COMMENTS);
    if (!store) return false;
    for (const Record &record : fresh_batch()) set_record(store.get(), record);
    if (!replace(store.get(), path)) return false;
    flush_and_sync();
    return true;
}

bool add_many_call(const Store &, Leftovers &) {
    BatchArguments &a = batch_arguments();
    return cert_util_add_certs_to_cnf(kBatchSize, a.ids.data(), a.file_names.data(), a.results.data()) == 0 &&
           std::all_of(a.results.begin(), a.results.end(), [](std::uint32_t r) { return r == 0; });
}
// The index is one group that maps ids to file names, so a batch adds 100 keys to it and no
// groups.
bool add_many_floor(const Store &, Leftovers &) {
    const char *path = cert_util_get_cert_conf_full();
    // Loading with no flags drops comments, which the laid index has none of.
    KeyFile index = load(path, G_KEY_FILE_NONE);
    if (!index) return false;
    for (const Record &record : fresh_batch())
        g_key_file_set_string(index.get(), cert_util_get_cert_grp(), record.id.c_str(), record.file_name.c_str());
    if (!replace(index.get(), path)) return false;
    flush_and_sync();
    return true;
}

bool get_all_call(const Store &, Leftovers &left) { return get_properties(nullptr, every_array(left)) == 0; }
bool get_all_floor(const Store &, Leftovers &left) {
    Arrays a = every_array(left);
    return read_floor(nullptr, a.ids, a.values);
}

bool get_ids_pem_call(const Store &, Leftovers &left) { return get_properties(nullptr, ids_and_pem(left)) == 0; }
bool get_ids_pem_floor(const Store &, Leftovers &left) {
    Arrays a = ids_and_pem(left);
    return read_floor(nullptr, a.ids, a.values);
}

// Needs a store with at least one record, since middle() indexes the list of records.
bool get_one_call(const Store &store, Leftovers &left) {
    return get_properties(store.middle().id.c_str(), every_array(left)) == 0;
}
bool get_one_floor(const Store &store, Leftovers &left) {
    Arrays a = every_array(left);
    return read_floor(store.middle().id.c_str(), a.ids, a.values);
}

bool add_call(const Store &, Leftovers &) {
    return cert_util_add_cert_to_cnf(fresh_record().id.c_str(), fresh_record().file_name.c_str()) == 0;
}
bool add_floor(const Store &, Leftovers &) {
    const char *path = cert_util_get_cert_conf_full();
    KeyFile index = load(path, G_KEY_FILE_NONE);
    if (!index) return false;
    g_key_file_set_string(index.get(), cert_util_get_cert_grp(), fresh_record().id.c_str(),
                          fresh_record().file_name.c_str());
    if (!replace(index.get(), path)) return false;
    flush_and_sync();
    return true;
}

bool remove_call(const Store &store, Leftovers &) {
    return cert_util_remove_cert_from_cnf(store.middle().id.c_str()) == 0;
}
bool remove_floor(const Store &store, Leftovers &) {
    const char *id = store.middle().id.c_str();
    const char *index_path = cert_util_get_cert_conf_full();
    const char *properties_path = cert_util_get_properties_conf_full();
    KeyFile index = load(index_path, G_KEY_FILE_NONE);
    // Removing an absent key fails, so a second run on the same files would return false; that is
    // why the table asks for a fresh store before each call.
    if (!index || !g_key_file_remove_key(index.get(), cert_util_get_cert_grp(), id, nullptr) ||
        !replace(index.get(), index_path))
        return false;
    KeyFile properties = load(properties_path, G_KEY_FILE_NONE);
    if (!properties || !g_key_file_remove_group(properties.get(), id, nullptr) ||
        !replace(properties.get(), properties_path))
        return false;
    // One sync after both files are replaced, the index first and the properties second.
    flush_and_sync();
    return true;
}

bool list_call(const Store &, Leftovers &left) {
    GPtrArray *ids = nullptr;
    GPtrArray *file_names = nullptr;
    int result = cert_util_get_ids_and_file_names(&ids, &file_names);
    // Adopted before the result is looked at, so that arrays handed back by a failed call are
    // released too.
    left.adopt(ids);
    left.adopt(file_names);
    return result == 0;
}
bool list_floor(const Store &, Leftovers &left) {
    KeyFile index = load(cert_util_get_cert_conf_full(), G_KEY_FILE_KEEP_COMMENTS);
    if (!index) return false;
    const char *group = cert_util_get_cert_grp();
    Strv keys(g_key_file_get_keys(index.get(), group, nullptr, nullptr));
    // There is no list of keys when the group itself is missing, as in the index of an empty
    // store.
    if (!keys) return false;
    GPtrArray *ids = left.array();
    GPtrArray *file_names = left.array();
    for (gchar **key = keys.get(); *key; ++key) {
        // Read before either array grows, so that a failure leaves ids and file names equal in
        // number.
        gchar *file_name = g_key_file_get_string(index.get(), group, *key, nullptr);
        if (!file_name) return false;
        g_ptr_array_add(ids, g_strdup(*key));
        g_ptr_array_add(file_names, file_name);
    }
    return true;
}

bool lookup_call(const Store &store, Leftovers &left) {
    gchar *file_name = cert_util_get_file_from_id(store.middle().id.c_str());
    // A null result may be kept as well, because release passes it to g_free, which ignores null.
    left.text(file_name);
    return file_name != nullptr;
}

bool lock_call(const Store &, Leftovers &) {
    int fd = -1;
    if (cert_util_lock(&fd, cert_util_get_properties_conf_full()) != 0) return false;
    cert_util_unlock(fd);
    return true;
}
bool lock_floor(const Store &, Leftovers &) {
    // Opened without O_CREAT, so the properties file must exist. Store writes it even at size 0,
    // which is what the operations marked Files::none rely on.
    int fd = ::open(cert_util_get_properties_conf_full(), O_RDWR);
    if (fd < 0) return false;
    // LOCK_NB makes a lock held elsewhere a failed step instead of a wait inside the timed call.
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::flock(fd, LOCK_UN) == 0;
    return ::close(fd) == 0 && locked;
}

// The text floors make the same string with one allocation and one pass
// that copies the runs between the removed characters (found with memchr
// for one character, strcspn for more).
gchar *without(const char *begin, const char *end, const char *removed) {
    // The result can't be longer than the input, so one allocation of that length plus the final
    // zero is enough.
    auto *out = static_cast<gchar *>(g_malloc(static_cast<gsize>(end - begin) + 1));
    gchar *to = out;
    for (const char *p = begin; p < end;) {
        const auto left = static_cast<std::size_t>(end - p);
        // `removed` must hold at least one character; a second one selects strcspn. memchr stops
        // after `left` bytes, while strcspn knows nothing of `end` and may run on to the
        // terminating zero, hence the min below.
        const void *hit = removed[1] ? nullptr : std::memchr(p, removed[0], left);
        std::size_t run = removed[1] ? std::min(std::strcspn(p, removed), left)
                          : hit      ? static_cast<std::size_t>(static_cast<const char *>(hit) - p)
                                     : left;
        std::memcpy(to, p, run);
        to += run;
        // Skips the run and the removed character after it. For "ab\ncd" the runs are 2 and 2,
        // giving "abcd"; the last run has no removed character after it, so p passes `end` and the
        // loop stops.
        p += run + 1;
    }
    *to = '\0';
    return out;
}

bool pem_headers_call(const Store &, Leftovers &left) {
    gchar *body = cert_util_remove_pem_headers(real_pem(), kBeginMarker, kEndMarker);
    left.text(body);
    return body != nullptr;
}
bool pem_headers_floor(const Store &, Leftovers &left) {
    const char *begin = std::strstr(real_pem(), kBeginMarker);
    // Searched from the first marker onwards, so an end marker in front of it is not taken.
    const char *end = begin ? std::strstr(begin, kEndMarker) : nullptr;
    if (!end) return false;
    // The range starts at the newline behind the marker, which gives a first run of 0. A body of
    // "\nAB\nCD\n" comes out as "ABCD".
    left.text(without(begin + std::strlen(kBeginMarker), end, " \n"));
    return true;
}

bool remove_character_call(const Store &, Leftovers &left) {
    gchar *out = cert_util_remove_character(real_pem(), '\n');
    left.text(out);
    return out != nullptr;
}
bool remove_character_floor(const Store &, Leftovers &left) {
    const char *pem = real_pem();
    left.text(without(pem, pem + std::strlen(pem), "\n"));
    return true;
}

}  // namespace

// image_ refers into the cache of store_image, which lasts as long as the program. All Stores
// write to the same two paths, so the files hold whichever was laid last.
Store::Store(std::size_t size) : image_(store_image(size)) { lay(); }

void Store::lay() const {
    if (!write_in_place(cert_util_get_properties_conf_full(), image_.properties_text) ||
        !write_in_place(cert_util_get_cert_conf_full(), image_.index_text)) {
        // lay() has no result to report a failure with, and every step after it depends on these
        // files.
        std::perror("cannot lay the benchmark store");
        std::abort();
    }
}

Leftovers::Leftovers() {
    // Room made before the clock starts, so that keeping a result costs the
    // timed call no allocation.
    arrays_.reserve(2 * cert_util::kRecordSize);
    // The steps here keep at most one text each; more than four would cost an allocation, not an
    // error.
    texts_.reserve(4);
}

// The array has no free function for its elements; release treats it like the arrays that the
// library made, through cert_util_ptr_array_destroy.
GPtrArray *Leftovers::array() {
    GPtrArray *array = g_ptr_array_new();
    arrays_.push_back(array);
    return array;
}

void Leftovers::release() {
    for (GPtrArray *array : arrays_) cert_util_ptr_array_destroy(array);
    for (gchar *text : texts_) g_free(text);
    // Emptied so that the destructor, which calls release again, finds nothing left to free after
    // an explicit call.
    arrays_.clear();
    texts_.clear();
}

const std::vector<Operation> &operations() {
    // set_properties/existing_id needs no fresh store although it writes: it replaces the same
    // record each time, so the number of records stays put. The listed new ids would exist on a
    // second run, and the removed one would be gone.
    static const std::vector<Operation> table = {
        {"set_properties/new_id", Files::properties, true, true, set_new_call, set_new_floor},
        {"set_properties/existing_id", Files::properties, false, true, set_existing_call, set_existing_floor},
        {"set_properties/refused_duplicate", Files::properties, false, false, set_duplicate_call,
         set_duplicate_floor},
        {"set_properties_many/100_new", Files::properties, true, true, set_many_call, set_many_floor},
        {"get_properties/all_arrays", Files::properties, false, false, get_all_call, get_all_floor},
        {"get_properties/ids_and_pem", Files::properties, false, false, get_ids_pem_call, get_ids_pem_floor},
        {"get_properties/one_id", Files::properties, false, false, get_one_call, get_one_floor},
        {"add_cert_to_cnf/new_id", Files::index, true, true, add_call, add_floor},
        {"add_certs_to_cnf/100_new", Files::index, true, true, add_many_call, add_many_floor},
        {"remove_cert_from_cnf", Files::both, true, true, remove_call, remove_floor},
        {"get_ids_and_file_names", Files::index, false, false, list_call, list_floor},
        // The lookup lists the whole index, so the listing's floor is its floor.
        {"get_file_from_id", Files::index, false, false, lookup_call, list_floor},
        {"lock_unlock", Files::none, false, false, lock_call, lock_floor},
        {"remove_pem_headers", Files::none, false, false, pem_headers_call, pem_headers_floor},
        {"remove_character", Files::none, false, false, remove_character_call, remove_character_floor},
    };
    // The table is static, so its elements keep their addresses; library_bench registers pointers
    // to them and uses them later.
    return table;
}

// Measures the files as they are now, so a caller that wants the laid size must lay the store
// first. A file that can't be examined counts as 0 bytes.
std::size_t store_bytes(Files files) {
    auto size_of = [](const char *path) {
        struct stat st {};
        return ::stat(path, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    };
    std::size_t bytes = 0;
    if (files == Files::index || files == Files::both) bytes += size_of(cert_util_get_cert_conf_full());
    if (files == Files::properties || files == Files::both) bytes += size_of(cert_util_get_properties_conf_full());
    return bytes;
}

const char *real_pem() {
    // Chosen once, at the first call, and kept, so the returned pointer stays valid and later
    // calls read no file.
    static const std::string pem = [] {
        gchar *text = nullptr;
        if (g_file_get_contents("/usr/share/ca-certificates/mozilla/DigiCert_Global_Root_G2.crt", &text, nullptr,
                                nullptr)) {
            std::string out(text);
            g_free(text);
            return out;
        }
        return make_record(0).values[cert_util::kPem];
    }();
    return pem.c_str();
}

}  // namespace bench
