#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "bulk_certificates.h"
#include "cert_util.h"
#include "certificate.h"
#include "certificate_files.h"
#include "commands/commands.h"
#include "diagnostics.h"
#include "duplicates.h"
#include "exit_status.h"
#include "handles.h"
#include "ids.h"
#include "input.h"
#include "input_checks.h"
#include "output.h"
#include "store_changes.h"
#include "store_reading.h"
#include "text_escapes.h"
#include "trust_set.h"

namespace tool {
namespace {

bool is_directory(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool certificate_file_name(const char *name) {
    return g_str_has_suffix(name, ".pem") || g_str_has_suffix(name, ".crt") || g_str_has_suffix(name, ".der");
}

// The files that the paths name: files as given, and the certificate files
// of directories (not recursive), in name order. Reports a path that cannot
// be read and returns the exit status.
int collect_files(const std::vector<std::string> &paths, std::vector<std::string> &files) {
    for (const std::string &path : paths) {
        if (::access(path.c_str(), R_OK) != 0)
            return fail(kExitRefused, "cannot read '%s': %s", path.c_str(), g_strerror(errno));
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            return fail(kExitRefused, "%s", not_regular(path, st.st_mode).c_str());
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(path);
            continue;
        }
        GError *raw = nullptr;
        Directory dir(g_dir_open(path.c_str(), 0, &raw));
        Error error(raw);
        if (!dir) return fail(kExitRefused, "cannot read '%s': %s", path.c_str(), error->message);
        std::vector<std::string> found;
        while (const char *name = g_dir_read_name(dir.get())) {
            std::string full = path + (g_str_has_suffix(path.c_str(), "/") ? "" : "/") + name;
            if (certificate_file_name(name) && !is_directory(full)) found.push_back(full);
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return kExitOk;
}

// What the command line gives.
struct {
    gchar *type = nullptr;
} options;
const char *import_type = nullptr;
std::vector<std::string> files;  // collected before the lock

struct Tally {
    unsigned installed = 0, skipped = 0, failed = 0;
};

class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}
    void show(std::size_t done, const std::string &file) {
        if (shown_) std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, total_, escaped(file).c_str());
    }
    // Clears the progress line before a line of output.
    void clear() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

private:
    std::size_t total_;
    bool shown_;
};

// A line about a certificate that was not installed, on standard error.
void failed(Tally &tally, const std::string &origin, const std::string &why) {
    std::fprintf(stderr, "%s\n", escaped("failed     " + origin + ": " + why).c_str());
    ++tally.failed;
}

// The lines for standard output, one place per certificate, filled once its
// fate is known: the certificates are installed together at the end, and
// their lines keep the order of the certificates.
class Lines {
public:
    std::size_t add(std::string line = {}) {
        lines_.push_back(std::move(line));
        return lines_.size() - 1;
    }
    void set(std::size_t place, std::string line) { lines_[place] = std::move(line); }
    void print() const {
        for (const std::string &line : lines_)
            if (!line.empty()) print_line("%s", line.c_str());
    }

private:
    std::vector<std::string> lines_;
};

// A certificate that waits for the batch install at the end.
struct Waiting {
    std::string origin;
    std::size_t line;
    std::string subject_hash;  // for the publishing after the import
};

// A certificate found installed by one that waits: its line depends on
// whether that one is installed.
struct Follower {
    std::string origin;
    std::size_t line;
    std::size_t leader;  // in the batch
};

struct Import {
    Tally tally;
    Lines lines;
    std::vector<BatchInstall> batch;
    std::vector<Waiting> waiting;  // beside `batch`
    std::vector<Follower> followers;
};

// Says what holds a certificate like one of the import: the same one is
// skipped, a different one with its serial number and issuer is a failure.
void held(Import &import, const std::string &origin, const std::optional<Installed::Match> &match) {
    if (!match || !match->same) return failed(import.tally, origin, installed_as(match));
    for (std::size_t i = 0; i < import.batch.size(); ++i)
        if (import.batch[i].id == match->id) {
            import.followers.push_back({origin, import.lines.add(), i});
            return;
        }
    import.lines.add("skipped    " + origin + ": already installed as '" + match->id + "'");
    ++import.tally.skipped;
}

void import_one(const CertificateWithKey &read, const char *type, const std::string &origin,
                std::set<std::string> &taken, Installed &installed, Import &import) {
    X509 *certificate = read.certificate.get();
    Record record;
    std::string why;
    if (!size_acceptable(der_size(certificate), why) || !record_of(certificate, read.key.get(), type, record, why) ||
        !names_acceptable(record, why))
        return failed(import.tally, origin, "refused: " + why);
    std::string print = fingerprint(certificate);
    if (auto match = installed.match(record, print)) return held(import, origin, match);

    // Leftover records of the certificate are replaced; the ids of others
    // stay taken, so that none is overwritten.
    std::vector<std::string> leftovers = installed.leftovers_like(record);
    if (take_over_leftovers(leftovers) != kExitOk) return failed(import.tally, origin, "not installed");
    for (const std::string &leftover : leftovers) {
        taken.erase(leftover);
        installed.forget_leftover(leftover);
    }
    std::string id = unique_id(
        id_name(record, print), [&taken](const std::string &candidate) { return taken.count(candidate) > 0; },
        cert_util_max_id_len());
    if (!id_acceptable(id, why)) return failed(import.tally, origin, "refused id '" + id + "': " + why);
    // Taken and installed from here on, for the certificates after it.
    taken.insert(id);
    installed.add(id, record);
    import.batch.push_back({id, std::move(record), std::move(print), kExitOk, {}});
    import.waiting.push_back({origin, import.lines.add(), subject_hash(certificate)});
}

// Installs the certificates that wait, and gives each its line.
void install_waiting(const StoreFolder &folder, Import &import) {
    std::fflush(stdout);
    install_certificates(folder, import.batch);
    for (std::size_t i = 0; i < import.batch.size(); ++i) {
        const BatchInstall &item = import.batch[i];
        const Waiting &waiting = import.waiting[i];
        if (item.status == kExitOk) {
            remember_stored_certificate(item.record[kPem], waiting.subject_hash);
            import.lines.set(waiting.line, "installed  '" + item.id + "': " + item.path);
            ++import.tally.installed;
            continue;
        }
        if (item.status != kExitAlreadyInstalled) {
            failed(import.tally, waiting.origin, "'" + item.id + "' not installed");
            continue;
        }
        std::optional<Installed::Match> match = match_after_refusal(item.record, item.fingerprint);
        if (!match || !match->same) {
            failed(import.tally, waiting.origin, installed_as(match));
            continue;
        }
        import.lines.set(waiting.line,
                         "skipped    " + waiting.origin + ": already installed as '" + match->id + "'");
        ++import.tally.skipped;
    }
    for (const Follower &follower : import.followers) {
        const BatchInstall &leader = import.batch[follower.leader];
        if (leader.status != kExitOk) {
            failed(import.tally, follower.origin, "'" + leader.id + "' not installed");
            continue;
        }
        import.lines.set(follower.line,
                         "skipped    " + follower.origin + ": already installed as '" + leader.id + "'");
        ++import.tally.skipped;
    }
}

// Ids that the index or the records use already (a record without an entry
// would otherwise be overwritten), and the records with what Installed needs.
// Read once: the exclusive store lock keeps other cert-util processes out,
// and each install adds its id.
bool taken_ids(std::set<std::string> &taken, std::vector<Entry> &entries, std::vector<StoredRecord> &records) {
    if (!read_index(entries) || !read_records(nullptr, records, Installed::fields())) return false;
    for (const Entry &entry : entries) taken.insert(entry.id);
    for (const StoredRecord &stored : records) taken.insert(stored.id);
    return true;
}

}  // namespace

const GOptionEntry import_options[] = {type_entry(&options.type), {}};

int prepare_import(const Arguments &paths) {
    import_type = parse_type("import", options.type);
    if (!import_type) return kExitRefused;
    return collect_files(paths, files);
}

int run_import(const Arguments &) {
    const char *type = import_type;
    StoreFolders folders;
    std::string refused;
    if (!folders.changeable(type, refused)) return fail(kExitFailure, "cannot import: %s", refused.c_str());
    std::set<std::string> taken;
    std::vector<Entry> entries;
    std::vector<StoredRecord> records;
    forget_library_error();
    if (!taken_ids(taken, entries, records)) return library_failed("cannot read the store");
    Installed installed(entries, records, fingerprint_of_pem_in_bulk);

    Import import;
    Progress progress(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        progress.show(i + 1, files[i]);
        std::string bytes, why;
        std::vector<CertificateWithKey> certificates;
        if (!read_input(files[i].c_str(), kLargestInputFile, bytes, why) ||
            !read_certificates_in_bulk(bytes, certificates, why)) {
            progress.clear();
            failed(import.tally, files[i], why);
            continue;
        }
        for (std::size_t n = 0; n < certificates.size(); ++n) {
            std::string origin = certificates.size() == 1 ? files[i] : files[i] + " #" + std::to_string(n + 1);
            progress.clear();
            import_one(certificates[n], type, origin, taken, installed, import);
            progress.show(i + 1, files[i]);
        }
    }
    progress.clear();
    install_waiting(*folders.of_type(type), import);
    import.lines.print();
    const Tally &tally = import.tally;
    print_line("%u installed, %u skipped (already installed), %u failed", tally.installed, tally.skipped,
               tally.failed);
    return tally.failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace tool
