// The CA file and the directory are published one after the other; each is
// whole at every moment, and a publish that fails leaves the one it was at as
// it was. What changed is found from the CA file's comment lines, which name
// each published anchor by its id.

#include "trust_publishing.h"

#include <fcntl.h>
#include <map>

#include "cert_util.h"

#include "ca_file.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "hashed_directory.h"
#include "hooks.h"
#include "json_output.h"
#include "line_escape.h"
#include "output.h"
#include "trust_files.h"
#include "trust_set.h"

namespace tool {
namespace {

struct Changes {
    std::vector<std::string> added, removed, changed;
};

Changes changes_between(const PublishedAnchors &before, const std::vector<TrustItem> &items) {
    std::map<std::string, const std::string *> old_text, new_text;
    for (const auto &[id, text] : before) old_text.emplace(id, &text);
    Changes changes;
    for (const TrustItem &item : items) {
        if (item.kind != TrustItem::Kind::anchor || !new_text.emplace(item.id, &item.pem).second) continue;
        auto found = old_text.find(item.id);
        if (found == old_text.end())
            changes.added.push_back(item.id);
        else if (*found->second != item.pem)
            changes.changed.push_back(item.id);
    }
    for (const auto &[id, text] : before)
        if (!new_text.count(id) && old_text.erase(id)) changes.removed.push_back(id);
    return changes;
}

std::vector<std::string> hook_lines(const Changes &changes) {
    std::vector<std::string> lines;
    for (const auto &[sign, ids] :
         {std::pair{'+', &changes.added}, std::pair{'-', &changes.removed}, std::pair{'~', &changes.changed}})
        for (const std::string &id : *ids) lines.push_back(std::string(1, sign).append(escape_for_line(id)));
    return lines;
}

Json json_strings(const std::vector<std::string> &strings) {
    std::vector<Json> elements;
    for (const std::string &text : strings) elements.push_back(json_string(text));
    return json_array(std::move(elements));
}

void print_report(const PublishRequest &request, const TrustSet &set, const Changes &changes, bool written) {
    if (request.json) {
        std::vector<Json> left_out;
        for (const LeftOut &item : set.left_out)
            left_out.push_back(json_object({{"id", item.id}, {"reason", item.reason}}));
        std::vector<std::pair<std::string, Json>> members;
        members.emplace_back("bundle", json_string(request.targets.bundle));
        members.emplace_back("dir", json_string(request.targets.dir));
        members.emplace_back("written", json_boolean(written));
        members.emplace_back("added", json_strings(changes.added));
        members.emplace_back("removed", json_strings(changes.removed));
        members.emplace_back("changed", json_strings(changes.changed));
        members.emplace_back("left_out", json_array(std::move(left_out)));
        print_json(json_object_of(std::move(members)));
        return;
    }
    for (const auto &[what, ids] : {std::pair{"added", &changes.added}, std::pair{"removed", &changes.removed},
                                    std::pair{"changed", &changes.changed}})
        for (const std::string &id : *ids) print_line("%-8s '%s'", what, id.c_str());
    std::size_t anchors = 0;
    for (const TrustItem &item : set.items) anchors += item.kind == TrustItem::Kind::anchor;
    print_line("%s %zu anchor%s: %s, %s", written ? "published" : "unchanged,", anchors, anchors == 1 ? "" : "s",
               request.targets.bundle.c_str(), request.targets.dir.c_str());
}

}  // namespace

std::vector<std::string> trust_sources() {
    return {cert_util_get_cert_conf_full(), cert_util_get_properties_conf_full(), cert_util_get_global_crl_path()};
}

std::string trust_sources_stamp() {
    std::string stamp;
    for (const std::string &source : trust_sources()) {
        // Not through a link, and not waiting on a FIFO: the folders are group-writable.
        PublishedText now = read_published(AT_FDCWD, source);
        stamp.append(now.found ? "+" : "-").append(std::to_string(now.text.size())).append(":").append(now.text);
    }
    return stamp;
}

TrustTargets default_trust_targets() { return {"/etc/certs/trust/ca-bundle.pem", "/etc/certs/trust/openssl"}; }

int publish_trust(const PublishRequest &request) {
    TrustSet set;
    Generation published;
    KnownHashes known = published_hashes(request.targets.dir, published);
    known.insert(stored_certificates().begin(), stored_certificates().end());
    if (!read_trust_set(set, known)) return fail(kExitFailure, "nothing is published");
    int status = kExitOk;
    for (const LeftOut &item : set.left_out) {
        report("warning: '%s' is left out of the published trust: %s", item.id.c_str(), item.reason.c_str());
        status = kExitFailure;
    }

    std::string why, before;
    bool directory_written = false, file_written = false;
    if (!publish_hashed_directory(request.targets.dir, hashed_files(set.items), published, directory_written, why))
        return fail(kExitFailure, "cannot publish the hashed directory '%s': %s", request.targets.dir.c_str(),
                    why.c_str());
    if (!publish_ca_file(request.targets.bundle, ca_file_text(set.items), before, file_written, why)) {
        status = fail(kExitFailure, "cannot publish the CA file '%s': %s", request.targets.bundle.c_str(),
                      why.c_str());
        if (!directory_written) return status;
    }

    Changes changes = changes_between(anchors_of_ca_file(before), set.items);
    bool written = directory_written || file_written;
    if (written)
        tell_hooks({hook_lines(changes),
                    {{"CERT_UTIL_BUNDLE", request.targets.bundle}, {"CERT_UTIL_DIR", request.targets.dir}}});
    if (request.report) print_report(request, set, changes, written);
    return status;
}

}  // namespace tool
