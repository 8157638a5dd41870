#include "ca_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include <glib.h>

#include "diagnostics.h"
#include "line_escape.h"
#include "trust_files.h"

namespace tool {
namespace {

constexpr std::string_view kIdLine = "# ";

// Calls `take` with every line of `text`, without its line break; a last
// line without one counts as well.
template <typename Take>
void for_each_line(std::string_view text, Take take) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        take(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

// Temporary files of replacements cut short.
void remove_leftovers(const PublishedFolder &folder) {
    for (const std::string &name : names_in_folder(folder.fd()))
        if (is_temporary_name_of(name, folder.name())) ::unlinkat(folder.fd(), name.c_str(), 0);
}

bool is_base64(char c) { return g_ascii_isalnum(c) || c == '+' || c == '/' || c == '='; }

// Whether a text is one that ca_file_text() makes: "# ID" lines, each
// followed by PEM certificate blocks, and nothing else.
bool is_ca_file_text(std::string_view text) {
    static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    if (!text.empty() && text.back() != '\n') return false;
    bool in_block = false, after_id = false, valid = true;
    for_each_line(text, [&](std::string_view line) {
        if (!valid) return;
        if (in_block) {
            if (line == kEnd)
                in_block = false;
            else if (line.empty() || !std::all_of(line.begin(), line.end(), is_base64))
                valid = false;
        } else if (line.substr(0, kIdLine.size()) == kIdLine) {
            after_id = true;
        } else if (line == kBegin && after_id) {
            in_block = true;
        } else {
            valid = false;
        }
    });
    return valid && !in_block;
}

}  // namespace

std::string ca_file_text(const std::vector<TrustItem> &items) {
    std::string text;
    for (const TrustItem &item : items)
        if (item.kind == TrustItem::Kind::anchor)
            text.append(kIdLine).append(escape_for_line(item.id)).append("\n").append(item.pem);
    return text;
}

PublishedAnchors anchors_of_ca_file(const std::string &text) {
    PublishedAnchors anchors;
    for_each_line(text, [&anchors](std::string_view line) {
        if (line.substr(0, kIdLine.size()) == kIdLine)
            anchors.emplace_back(unescape_line(std::string(line.substr(kIdLine.size()))), "");
        else if (!anchors.empty())
            anchors.back().second.append(line).append("\n");
    });
    return anchors;
}

bool publish_ca_file(const std::string &path, const std::string &text, std::string &before, bool &written,
                     std::string &why) {
    written = false;
    PublishedFolder folder;
    if (!folder.open(path, why)) return false;
    PublishedText now = read_published(folder.fd(), folder.name());
    before = now.text;
    remove_leftovers(folder);
    if (now.found && now.as_published && now.text == text) return true;
    // Only a CA file published before is replaced: a path given by mistake
    // keeps what it holds, be it a device, a FIFO or somebody's file.
    if (now.found && !(now.as_published && is_ca_file_text(now.text)))
        return refuse(why, "'" + path +
                               "' is there and is no CA file that cert-util published: it is left as it is (remove "
                               "it to publish there)");

    std::string temporary = temporary_name(folder.name());
    if (!write_published(folder.fd(), temporary, text, why)) return false;
    if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), folder.name().c_str()) != 0) {
        int failure = errno;
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        return refuse(why, "cannot replace '" + path + "': " + g_strerror(failure));
    }
    sync_folder(folder.fd());
    written = true;
    return true;
}

}  // namespace tool
