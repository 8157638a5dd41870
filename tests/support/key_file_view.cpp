/*
 * Loads a key file once into a GLib object that the view owns, and answers each query from that
 * object, so later changes to the file do not show. Results are copied into C++ strings and GLib's
 * allocations freed before returning. After a failed load the error text is kept.
 */
#include "key_file_view.h"

namespace test {
namespace {

// Takes ownership of the vector. NULL, which GLib returns for the keys of a missing group, gives
// an empty result.
std::vector<std::string> take(gchar **strv) {
    std::vector<std::string> out;
    for (gchar **p = strv; p && *p; ++p) out.emplace_back(*p);
    g_strfreev(strv);
    return out;
}

}  // namespace

KeyFileView::KeyFileView(const std::string &path, GKeyFileFlags flags) : file_(g_key_file_new()) {
    GError *err = nullptr;
    loaded_ = g_key_file_load_from_file(file_, path.c_str(), flags, &err);
    if (!loaded_) {
        error_ = err->message;
        g_error_free(err);
    }
}

KeyFileView::~KeyFileView() { g_key_file_unref(file_); }

std::vector<std::string> KeyFileView::groups() const { return take(g_key_file_get_groups(file_, nullptr)); }

std::vector<std::string> KeyFileView::keys(const std::string &group) const {
    return take(g_key_file_get_keys(file_, group.c_str(), nullptr, nullptr));
}

std::optional<std::string> KeyFileView::value(const std::string &group, const std::string &key) const {
    gchar *v = g_key_file_get_string(file_, group.c_str(), key.c_str(), nullptr);
    std::optional<std::string> out = v ? std::optional<std::string>(v) : std::nullopt;
    g_free(v);
    return out;
}

std::vector<std::pair<std::string, std::string>> KeyFileView::entries(const std::string &group) const {
    std::vector<std::pair<std::string, std::string>> out;
    // An unreadable value keeps its key with a placeholder, so a comparison of entries still
    // notices it.
    for (const auto &key : keys(group)) out.emplace_back(key, value(group, key).value_or("<unreadable>"));
    return out;
}

std::string KeyFileView::comment(const char *group) const {
    gchar *c = g_key_file_get_comment(file_, group, nullptr, nullptr);
    std::string out = c ? c : "";
    g_free(c);
    return out;
}

}  // namespace test
