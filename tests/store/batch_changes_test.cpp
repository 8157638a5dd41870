// The batch calls against the single calls: on the same input they leave the
// same file byte for byte, give each item the result that its single call
// gives, and log the same; a failure of the batch as a whole leaves the file
// as it was.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <vector>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "child_checks.h"
#include "store_fixture.h"
#include "under_valgrind.h"

namespace {

using cert_util::kRecordKeys;
using cert_util::kRecordSize;
using cert_util::RecordValues;
using Strings = std::vector<std::string>;
using Results = std::vector<std::uint32_t>;

const std::string kStorePath = cert_util_get_properties_conf_full();
const std::string kIndexPath = cert_util_get_cert_conf_full();

// A record whose value of every key is "<key>-<tag>", some of them changed.
struct Record {
    std::vector<std::optional<std::string>> text;

    explicit Record(const std::string &tag) {
        for (const char *key : kRecordKeys) text.emplace_back(std::string(key) + "-" + tag);
    }
    Record &set(std::size_t field, const char *value) {
        text[field] = value ? std::optional<std::string>(value) : std::nullopt;
        return *this;
    }
    RecordValues values() const {
        RecordValues v{};
        for (std::size_t k = 0; k < kRecordSize; ++k) v[k] = text[k] ? text[k]->c_str() : nullptr;
        return v;
    }
};

// An item of a batch: its id (nullopt for NULL) and what goes with it.
template <class Value>
struct Item {
    std::optional<std::string> id;
    Value value;
    const char *id_pointer() const { return id ? id->c_str() : nullptr; }
};
using RecordItem = Item<Record>;
using EntryItem = Item<std::optional<std::string>>;

// What a run of calls left: the results, the warnings logged, the file.
struct Outcome {
    Results results;
    Strings warnings;
    std::string file;
    bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &run) {
    out << "results";
    for (std::uint32_t r : run.results) out << " " << r;
    out << "\nwarnings\n";
    for (const std::string &w : run.warnings) out << "  " << w << "\n";
    return out << "file\n" << run.file;
}

// A single call's result as a batch gives it: 0, or the code it recorded.
std::uint32_t as_item_result(int status) {
    std::uint32_t code = status == 0 ? 0 : cert_util_error_code();
    cert_util_clear_error();
    return code;
}

// The single calls' warnings name the single call where a batch names itself.
Strings renamed(Strings warnings, const std::string &single, const std::string &batch) {
    for (std::string &w : warnings)
        if (w == "Parameter to '" + single + "'") w = "Parameter to '" + batch + "'";
    return warnings;
}

class BatchChanges : public test::StoreTest {
protected:
    void lay(const std::string &store, const std::string &index) {
        test::write_file(kStorePath, store);
        test::write_file(kIndexPath, index);
        cert_util_clear_error();
        log.clear();
    }

    // The batch refuses items before it takes the lock, so it logs its
    // refusals first: the single calls' warnings in that order.
    Outcome singles(const std::vector<RecordItem> &items) {
        Outcome run;
        Strings refusals, others;
        for (const RecordItem &item : items) {
            log.clear();
            // A NULL id is a precondition of the single call, a refusal of the batch.
            std::uint32_t result = CERT_UTIL_ERR_INVALID_PARAM;
            Strings warnings = {"Parameter to 'cert_util_set_properties'"};
            if (item.id) {
                result = as_item_result(cert_util::set_properties(item.id_pointer(), item.value.values()));
                warnings = log.warnings();
            }
            run.results.push_back(result);
            Strings &to = result == CERT_UTIL_ERR_INVALID_PARAM ? refusals : others;
            to.insert(to.end(), warnings.begin(), warnings.end());
        }
        refusals.insert(refusals.end(), others.begin(), others.end());
        run.warnings = renamed(refusals, "cert_util_set_properties", "cert_util_set_properties_many");
        run.file = test::read_file(kStorePath);
        return run;
    }

    Outcome batch(const std::vector<RecordItem> &items, int expected_status) {
        std::vector<const char *> ids;
        std::vector<RecordValues> records;
        for (const RecordItem &item : items) {
            ids.push_back(item.id_pointer());
            records.push_back(item.value.values());
        }
        Outcome run;
        EXPECT_EQ(cert_util::set_properties_many(ids, records, run.results), expected_status);
        run.warnings = log.warnings();
        run.file = test::read_file(kStorePath);
        return run;
    }
};

// The store that a case starts from: "# top" and records stored by single
// calls, then text of its own.
struct Start {
    std::vector<std::pair<std::string, Record>> records;
    std::string text_after;
};

TEST_F(BatchChanges, StoringManyEqualsStoringEachInTurn) {
    using cert_util::kIssuerOU;
    using cert_util::kPem;
    using cert_util::kSerialNo;
    using cert_util::kSubjectCN;
    const Record a("a"), b("b"), c3("c");
    const Record no_serial = Record("n").set(kSerialNo, nullptr);
    struct Case {
        const char *name;
        Start start;
        std::vector<RecordItem> items;
    } const cases[] = {
        {"new records into an empty store", {}, {{"a", a}, {"b b", b}, {"", c3}}},
        {"after stored records", {{{"x", Record("x")}, {"y", Record("y")}}, ""}, {{"a", a}, {"y", b}}},
        {"a copy of a stored record, under another id and under its own",
         {{{"x", Record("x")}}, ""},
         {{"a", a}, {"other", Record("x")}, {"x", Record("x")}}},
        {"a copy of an earlier item", {}, {{"a", a}, {"b", b}, {"c", a}}},
        {"another issuer OU is another certificate", {}, {{"a", a}, {"c", Record("a").set(kIssuerOU, "other")}}},
        {"an id given twice holds the later record, in the first one's place",
         {},
         {{"a", a}, {"b", b}, {"a", Record("a2")}}},
        {"a record replaced in the batch is no longer there to copy", {}, {{"a", a}, {"a", b}, {"c", a}}},
        {"refused items amid good ones",
         {},
         {{"a", a},
          {std::nullopt, b},
          {"c", Record("c").set(kSubjectCN, "\xff")},
          {"d", Record("d").set(kPem, "\fform feed")},
          {"e", Record("e").set(kPem, "\vvertical tab")},
          {"f", Record("f")}}},
        {"an absent serial number matches nothing, the stored \"\" matches \"\"",
         {},
         {{"a", no_serial}, {"b", no_serial}, {"c", Record("n").set(kSerialNo, "")}}},
        {"a copy found before a record whose serial number does not read",
         {{{"x", Record("x")}}, "\n[bad]\nserial_no=broken\\q\n"},
         {{"other", Record("x")}}},
        {"a record that differs early is not asked for the keys it lacks",
         {{}, "\n[part]\nserial_no=elsewhere\n"},
         {{"a", a}, {"b", b}}},
        {"only duplicates", {{{"x", Record("x")}}, ""}, {{"y", Record("x")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto lay_start = [&] {
            lay("# top\n", "[Certificates]\n");
            for (const auto &[id, record] : c.start.records)
                ASSERT_EQ(cert_util::set_properties(id.c_str(), record.values()), 0);
            test::write_file(kStorePath, test::read_file(kStorePath) + c.start.text_after);
            cert_util_clear_error();
            log.clear();
        };
        lay_start();
        const Outcome one_by_one = singles(c.items);
        lay_start();
        const Outcome together = batch(c.items, 0);
        EXPECT_EQ(together, one_by_one);
        // The error state holds the batch's first failure.
        EXPECT_EQ(cert_util_error_msg(), together.warnings.empty() ? "" : together.warnings.front());
    }
}

TEST_F(BatchChanges, AddingManyEqualsAddingEachInTurn) {
    struct Case {
        const char *name;
        std::string index;
        std::vector<EntryItem> items;
    } const cases[] = {
        {"new entries, the group made", "# gone\n[Other]\nk=v\n", {{"a", "a.pem"}, {"b b", "b.pem"}}},
        {"an id given twice keeps the later name in its place",
         "[Certificates]\nold=old.pem\n",
         {{"a", "a.pem"}, {"old", "new.pem"}, {"a", "a2.pem"}}},
        {"refused items amid good ones",
         "[Certificates]\n",
         {{"a", "a.pem"},
          {std::nullopt, "n.pem"},
          {"b", std::nullopt},
          {"c", "\xff.pem"},
          {"d", "\f.pem"},
          {"e", "e.pem"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lay("", c.index);
        Outcome one_by_one;
        Strings warnings;
        for (const EntryItem &item : c.items) {
            // A NULL argument is a precondition of the single call, a refusal of the batch.
            if (!item.id || !item.value) {
                one_by_one.results.push_back(CERT_UTIL_ERR_INVALID_PARAM);
                warnings.push_back("Parameter to 'cert_util_add_cert_to_cnf'");
                continue;
            }
            log.clear();
            one_by_one.results.push_back(
                as_item_result(cert_util_add_cert_to_cnf(item.id_pointer(), item.value->c_str())));
            const Strings logged = log.warnings();
            warnings.insert(warnings.end(), logged.begin(), logged.end());
        }
        log.clear();
        one_by_one.warnings = renamed(warnings, "cert_util_add_cert_to_cnf", "cert_util_add_certs_to_cnf");
        one_by_one.file = test::read_file(kIndexPath);

        lay("", c.index);
        std::vector<const char *> ids, names;
        for (const EntryItem &item : c.items) {
            ids.push_back(item.id_pointer());
            names.push_back(item.value ? item.value->c_str() : nullptr);
        }
        Outcome together;
        EXPECT_EQ(cert_util::add_certs_to_cnf(ids, names, together.results), 0);
        together.warnings = log.warnings();
        together.file = test::read_file(kIndexPath);
        EXPECT_EQ(together, one_by_one);
    }
}

// A stored record that the duplicate rule cannot read fails the whole batch,
// also the items before the one that reached it.
TEST_F(BatchChanges, ARecordTheRuleCannotReadFailsTheWholeBatch) {
    const std::string store = "[part]\nserial_no=serial_no-a\n";
    lay(store, "[Certificates]\n");
    const Outcome run = batch({{"b", Record("b")}, {"a", Record("a")}, {"bad", Record("x").set(0, "\xff")}}, 1);
    EXPECT_EQ(run.results, (Results{1, 1, CERT_UTIL_ERR_INVALID_PARAM}));
    EXPECT_EQ(run.file, store);
    ASSERT_EQ(run.warnings.size(), 2u);
    EXPECT_EQ(run.warnings[1].rfind("Failed to read value from key 'i_C' of group 'part': ", 0), 0u)
        << run.warnings[1];
}

// A batch with nothing to store leaves the store alone: not even the lock is
// taken, so a missing store does not matter.
TEST_F(BatchChanges, NothingToStoreTakesNoLock) {
    ASSERT_EQ(::unlink(kStorePath.c_str()), 0);
    ASSERT_EQ(::unlink(kIndexPath.c_str()), 0);
    EXPECT_EQ(cert_util_set_properties_many(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cert_util_add_certs_to_cnf(0, nullptr, nullptr, nullptr), 0);
    const char *id = nullptr;
    const RecordValues values{};
    std::uint32_t result = 0;
    EXPECT_EQ(cert_util_set_properties_many(1, &id, values.data(), &result), 0);
    EXPECT_EQ(result, CERT_UTIL_ERR_INVALID_PARAM);
    const char *name = "\f";
    id = "a";
    EXPECT_EQ(cert_util_add_certs_to_cnf(1, &id, &name, &result), 0);
    EXPECT_EQ(result, CERT_UTIL_ERR_INVALID_PARAM);
    // Only the two refusals: no lock was tried.
    EXPECT_EQ(log.warnings(), (Strings{"Parameter to 'cert_util_set_properties_many'",
                                       "Parameter to 'cert_util_add_certs_to_cnf'"}));
    EXPECT_FALSE(test::exists(kStorePath));
    EXPECT_FALSE(test::exists(kIndexPath));
}

// Each step that can fail before the file is replaced fails the whole batch
// and leaves the file byte for byte as it was; a failed mode step comes after
// the write and leaves the new file.
TEST_F(BatchChanges, AFailedStepFailsTheWholeBatch) {
    const std::string good_store = "# kept\n[x]\nserial_no=1\ni_C=DE\n";
    const std::string good_index = "# kept\n[Certificates]\nx=x.pem\n";
    struct Case {
        const char *step;
        std::vector<long> syscalls;
        int error;
        std::string store, index;  // the files the batch finds
        bool written;
        std::string properties_report, index_report;  // the start of the warning recorded; "" for none
    } const cases[] = {
        {"load",
         {},
         0,
         "stray=1\n[x]\n",
         "stray=1\n[Certificates]\n",
         false,
         "Failed to open file '" + kStorePath + "', 4 Key file does not start with a group",
         "Failed to open file '" + kIndexPath + "', 4 Key file does not start with a group"},
        {"lock", {SYS_flock}, EBADF, good_store, good_index, false, "", "Failed to lock file '" + kIndexPath + "'"},
        {"write",
         {SYS_write},
         ENOSPC,
         good_store,
         good_index,
         false,
         "Failed to add update to '" + kStorePath + "'",
         "Failed to add update '" + kIndexPath + "'"},
        {"sync",
         {SYS_fsync, SYS_fdatasync},
         EIO,
         good_store,
         good_index,
         false,
         "Failed to add update to '" + kStorePath + "'",
         "Failed to add update '" + kIndexPath + "'"},
        {"mode",
         {SYS_fchmod},
         EPERM,
         good_store,
         good_index,
         true,
         "Failed to set file access mode: Operation not permitted",
         "Failed to set file access mode: Operation not permitted"},
    };
    const Record a("a"), b("b");
    const std::vector<const char *> ids = {"a", "b"};
    const std::vector<RecordValues> records = {a.values(), b.values()};
    const std::vector<const char *> names = {"a.pem", "b.pem"};
    using Call = std::function<int(Results &)>;
    struct Batch {
        const char *name;
        const std::string &path;
        Call call;
    } const batches[] = {
        {"storing", kStorePath, [&](Results &r) { return cert_util::set_properties_many(ids, records, r); }},
        {"adding", kIndexPath, [&](Results &r) { return cert_util::add_certs_to_cnf(ids, names, r); }},
    };
    for (const Case &c : cases) {
        // Valgrind's own writes would fail with the batch's: the plain and
        // sanitizer runs cover that step.
        if (test::under_valgrind() && c.syscalls == std::vector<long>{SYS_write}) continue;
        for (const Batch &batch : batches) {
            SCOPED_TRACE(std::string(c.step) + ", " + batch.name);
            lay(c.store, c.index);
            const std::string before = test::read_file(batch.path);
            const bool storing = &batch.path == &kStorePath;
            const std::string &report = storing ? c.properties_report : c.index_report;
            int status = test::run_in_child([&] {
                if (!c.syscalls.empty() && !test::fail_syscalls(c.syscalls, c.error)) return 99;
                Results results;
                std::string mismatch = test::result_mismatch(batch.call(results), 1);
                const Results expected(2, c.written ? 0u : CERT_UTIL_ERR_GENERAL);
                if (results != expected) mismatch += "other results; ";
                const std::string recorded = cert_util_error_msg();
                if (recorded.rfind(report, 0) != 0 || (report.empty() && cert_util_error_code() != 0))
                    mismatch += "recorded \"" + recorded + "\"; ";
                return test::child_result(mismatch);
            });
            EXPECT_EQ(status, 0);
            if (c.written)
                EXPECT_NE(test::read_file(batch.path), before);
            else
                EXPECT_EQ(test::read_file(batch.path), before);
        }
    }
}

}  // namespace
