/*
 * Runs programs as child processes and turns what they print, and what they leave on disk, into
 * strings and maps that tests can compare. External commands go through run(), which collects the
 * exit status and both output streams; openssl() adds a test failure on a non-zero status, while
 * cert_util() leaves the status to its caller. The certificate makers write into a TempDir and
 * return a path, which openssl_fields() can read back into the same Fields shape that the JSON
 * readers produce. Mounts, hooks and temporary directories are undone by destructors, so those
 * objects must outlive the steps that depend on them.
 */
#include "tool_support.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tooltest {
namespace {

// A final newline adds no empty line: "a\nb\n" gives two lines, "a\n\nb" gives three, and empty
// text gives none.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The result is empty both when the marker is absent and when nothing follows it.
std::string after(const std::string &line, const std::string &marker) {
    std::size_t at = line.find(marker);
    return at == std::string::npos ? "" : line.substr(at + marker.size());
}

// The first value of each short name in a name printed one part a line.
void name_fields(const std::string &printed, const std::string &prefix, Fields &fields) {
    // Setting all six first makes a part that the name lacks show up as empty instead of missing.
    // The same keys serve below as the filter for which parts are kept.
    for (const char *part : {"C", "ST", "L", "O", "OU", "CN"}) fields[prefix + part] = "";
    std::vector<std::string> seen;
    for (const std::string &line : lines_of(printed)) {
        if (line.rfind("    ", 0) != 0) continue;
        std::size_t eq = line.find('=');
        // Only the first equals sign splits: in "    CN=a=b" it is at 6, so the key is the 2
        // characters from 4, "CN", and the value is "a=b".
        std::string key = line.substr(4, eq - 4), value = line.substr(eq + 1);
        // The map cannot tell a first value from a repeat, since its six keys exist from the
        // start, so the keys met are kept apart. With two OU lines the first one wins.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        if (fields.count(prefix + key)) fields[prefix + key] = value;
    }
}

// The text below the extension's heading, without the indentation.
std::string extension_body(const std::string &printed) {
    std::vector<std::string> lines = lines_of(printed);
    if (lines.empty() || lines[0] == "No extensions in certificate") return "";
    std::string body;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (i > 1) body += '\n';
        body += lines[i].rfind("    ", 0) == 0 ? lines[i].substr(4) : lines[i];
    }
    return body;
}

// The bytes of the certificate's signature value in lower-case hex, read
// from its DER: the BIT STRING that ends the outermost SEQUENCE, after its
// octet of unused bits. "-text" prints the same bytes below "Signature
// Value:", except for DSA, whose r and s it shows decoded.
std::string signature_value(const std::string &cert) {
    // Nothing is written beside the certificate: it may be the machine's own.
    TempDir scratch;
    const std::string der_path = scratch / "certificate.der";
    // The offsets that asn1parse reports count DER bytes, so the certificate is converted first
    // and the same file is both parsed and indexed.
    openssl({"x509", "-in", cert, "-outform", "DER", "-out", der_path});
    const std::string der = test::read_file(der_path);
    std::string last;  // "   OFFSET:d=1  hl=H l=  L prim: BIT STRING"
    // The children of the outermost SEQUENCE are at depth 1, so the last such line is the
    // signature value, whatever is nested in the parts before it.
    for (const std::string &line : lines_of(openssl({"asn1parse", "-inform", "DER", "-in", der_path})))
        if (line.find(":d=1 ") != std::string::npos) last = line;
    std::size_t offset = 0, header = 0, length = 0;
    // The length includes the octet of unused bits, so it must be at least 1. The bound against
    // the file's size keeps the loop below inside the bytes read.
    if (last.find("BIT STRING") == std::string::npos ||
        std::sscanf(last.c_str(), " %zu:d=1 hl=%zu l= %zu", &offset, &header, &length) != 3 || length < 1 ||
        offset + header + length > der.size()) {
        ADD_FAILURE() << "no signature value at the end of " << cert << ": " << last;
        return "";
    }
    std::string hex;
    // With a header of 2 and a length of 5, this runs from offset + 3 to offset + 6: four
    // signature bytes, eight digits.
    for (std::size_t i = offset + header + 1; i < offset + header + length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // Plain char may be signed; without the cast a byte such as 0xc0 could become a negative
        // index. Here it gives 'c' and then '0'.
        const auto byte = static_cast<unsigned char>(der[i]);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

using nlohmann::json;

// Numbers, booleans, nulls and nested values are dropped without a failure, so a test sees them as
// absent.
Fields string_members(const json &object) {
    Fields fields;
    for (const auto &[name, value] : object.items())
        if (value.is_string()) fields[name] = value.get<std::string>();
    return fields;
}

// An element that is not an object still takes a place, as an empty map, so the result's size and
// indices match the array's.
std::vector<Fields> objects_of(const json &array) {
    std::vector<Fields> objects;
    for (const json &element : array) objects.push_back(element.is_object() ? string_members(element) : Fields{});
    return objects;
}

// The parsed text; a discarded value, and a failure, where it is not JSON.
json parse(const std::string &text) {
    // The discarded value lets callers tell bad JSON, which is already reported here, from valid
    // JSON of the wrong type, so that one fault gives one failure.
    try {
        return json::parse(text);
    } catch (const json::parse_error &error) {
        ADD_FAILURE() << "not JSON: " << error.what() << "\n" << text;
        return json(json::value_t::discarded);
    }
}

void snapshot_below(const std::string &path, std::ostringstream &out) {
    struct stat st {};
    // lstat describes a symbolic link itself, so links are listed but not followed. A path that
    // cannot be examined adds nothing.
    if (::lstat(path.c_str(), &st) != 0) return;
    // Only the mode is octal. The stream is shared by the whole recursion, so it must go back to
    // decimal before the next owner is printed.
    out << path << " " << st.st_uid << ":" << st.st_gid << " " << std::oct << (st.st_mode & 07777) << std::dec;
    if (S_ISREG(st.st_mode)) out << "\n" << test::read_file(path) << "\n";
    out << "\n";
    if (!S_ISDIR(st.st_mode)) return;
    std::vector<std::string> names;
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(dir)) names.emplace_back(name);
        g_dir_close(dir);
    }
    // Directory order is unspecified; sorting makes two snapshots of the same tree equal as
    // strings.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) snapshot_below(path + "/" + name, out);
}

}  // namespace

Outcome run(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    // The pointers borrow from argv's strings, which stay alive until the child has ended. The
    // list needs the null that follows as its end mark.
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    gchar *out = nullptr, *err = nullptr;
    gint wait_status = 0;
    GError *error = nullptr;
    Outcome result;
    // The child inherits the working directory and the environment. If it cannot be started, the
    // status stays at its initial -1, which no exit status can equal, and both outputs stay empty.
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &wait_status,
                      &error)) {
        ADD_FAILURE() << "cannot run " << argv[0] << ": " << error->message;
        g_error_free(error);
        return result;
    }
    // A child ended by a signal is reported as a shell would: SIGTERM, 15, gives 143.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // The assignment copies up to the first zero byte, so binary output has to go through a file,
    // as signature_value() does with its DER.
    result.out = out;
    result.err = err;
    g_free(out);
    g_free(err);
    return result;
}

// The exit status is not checked here, so that tests can also expect a refusal.
Outcome cert_util(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {CERT_UTIL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string openssl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome result = run(argv);
    // An expectation does not stop the caller, which goes on with whatever was printed.
    EXPECT_EQ(result.status, 0) << "openssl failed: " << result.err;
    return result.out;
}

TempDir::TempDir() {
    gchar *made = g_dir_make_tmp("cert-util-test-XXXXXX", nullptr);
    // An empty path marks a directory that was not made, and the destructor then removes nothing.
    path_ = made ? made : "";
    g_free(made);
    if (path_.empty()) ADD_FAILURE() << "cannot make a temporary directory";
}

TempDir::~TempDir() {
    if (!path_.empty()) run({"rm", "-rf", path_});
}

std::string make_certificate(const TempDir &dir, const std::string &name, const std::string &key,
                             const std::string &subject, const std::vector<std::string> &more) {
    std::string path = dir / (name + ".pem");
    // "-nodes" leaves the key unencrypted, so no command that uses it later asks for a passphrase.
    // The key goes beside the certificate as NAME.key, where sign_certificate() looks for an
    // issuer's key.
    std::vector<std::string> args = {"req",     "-x509", "-utf8",   "-nodes",
                                     "-newkey", key,     "-keyout", dir / (name + ".key"),
                                     "-subj",   subject, "-days",   "365",
                                     "-out",    path};
    args.insert(args.end(), more.begin(), more.end());
    openssl(args);
    return path;
}

std::string sign_certificate(const TempDir &dir, const std::string &name, const std::string &subject,
                             const std::string &issuer, const std::string &start, const std::string &end, bool ca) {
    std::string config = dir / "ca.cnf";
    // The first call in a directory sets up the CA database and later calls continue it, so serial
    // numbers run on in hex: 1000, then 1001. "unique_subject = no" lets one subject be signed
    // repeatedly. The policy names only commonName: a subject must have one, and its other parts
    // do not reach the certificate.
    if (!test::exists(config)) {
        test::write_file(config,
                         "[ca]\ndefault_ca = d\n[d]\ndatabase = " + dir / "index.txt" +
                             "\nnew_certs_dir = " + dir.path() + "\nserial = " + dir / "serial" +
                             "\ndefault_md = sha256\npolicy = p\nunique_subject = no\n"
                             "[p]\ncommonName = supplied\n[ca_ext]\nbasicConstraints = critical,CA:TRUE\n"
                             "keyUsage = critical,keyCertSign,cRLSign\n[leaf_ext]\nbasicConstraints = CA:FALSE\n");
        test::write_file(dir / "index.txt", "");
        test::write_file(dir / "serial", "1000\n");
    }
    std::string request = dir / (name + ".csr"), path = dir / (name + ".pem");
    openssl({"req", "-new", "-utf8", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-keyout",
             dir / (name + ".key"), "-subj", subject, "-out", request});
    // The issuer's path must end in a four-character suffix: "x/ca.pem" becomes "x/ca.key".
    std::string issuer_key = issuer.substr(0, issuer.size() - 4) + ".key";
    std::vector<std::string> args = {
        "ca",         "-batch",   "-notext",  "-config", config, "-extensions", ca ? "ca_ext" : "leaf_ext",
        "-startdate", start,      "-enddate", end,       "-in",  request,       "-out",
        path,         "-keyfile", issuer_key};
    // Naming the file about to be written as the issuer asks for a self-signed certificate. The
    // key file is then the one that the request above has just made, so the request has to come
    // first.
    if (issuer == path) {
        args.push_back("-selfsign");
    } else {
        args.push_back("-cert");
        args.push_back(issuer);
    }
    openssl(args);
    return path;
}

std::string make_raw_certificate(const TempDir &dir, const std::string &name, const std::string &common_name) {
    std::string config = dir / (name + ".cnf"), path = dir / (name + ".der");
    // Issuer and subject both point to the one [name] section, which keeps them equal. The common
    // name goes into the text as it is, so OpenSSL's configuration syntax applies to it: a "#",
    // for one, would start a comment.
    test::write_file(config,
                     "asn1 = SEQUENCE:cert\n"
                     "[cert]\ntbs = SEQUENCE:tbs\nalg = SEQUENCE:outer\nsig = FORMAT:HEX,BITSTRING:00c0ffee\n"
                     "[outer]\noid = OID:sha384WithRSAEncryption\nnull = NULL\n"
                     "[inner]\noid = OID:sha256WithRSAEncryption\nnull = NULL\n"
                     "[tbs]\nver = EXPLICIT:0,INTEGER:2\nserial = INTEGER:0x1234\nalg = SEQUENCE:inner\n"
                     "issuer = SEQUENCE:name\nvalidity = SEQUENCE:validity\nsubject = SEQUENCE:name\n"
                     "spki = SEQUENCE:spki\n"
                     "[name]\nrdn = SET:rdn\n[rdn]\nattribute = SEQUENCE:cn\n"
                     "[cn]\noid = OID:commonName\nvalue = UTF8:" +
                         common_name +
                         "\n"
                         "[validity]\nfrom = UTCTIME:260101000000Z\nto = UTCTIME:360101000000Z\n"
                         "[spki]\nalg = SEQUENCE:keyalg\nkey = FORMAT:HEX,BITSTRING:00\n"
                         "[keyalg]\noid = OID:rsaEncryption\nnull = NULL\n");
    openssl({"asn1parse", "-genconf", config, "-noout", "-out", path});
    return path;
}

BindMount::BindMount(const std::string &path, bool read_only) : path_(path) {
    EXPECT_EQ(run({"mount", "--bind", path, path}).status, 0) << "cannot bind-mount " << path;
    // Remounting with "bind" makes only this mount read-only, not the file system underneath.
    if (read_only) {
        EXPECT_EQ(run({"mount", "-o", "remount,bind,ro", path}).status, 0) << "cannot make " << path << " read-only";
    }
}

BindMount::~BindMount() { run({"umount", path_}); }

void add_account(const std::string &name, unsigned id) {
    std::string number = std::to_string(id);
    // Append mode keeps the existing accounts. The streams are buffered, so the new lines can be
    // relied on only after the function returns and closes them. Nothing here removes them again.
    std::ofstream passwd("/etc/passwd", std::ios::app), group("/etc/group", std::ios::app);
    passwd << name << ":x:" << number << ":" << number << "::/nonexistent:/usr/sbin/nologin\n";
    group << name << ":x:" << number << ":\n";
    if (!passwd || !group) ADD_FAILURE() << "cannot add the account " << name;
}

namespace {
constexpr char kHooksFolder[] = "/etc/cert-util/hooks.d";
}

HookRecorder::HookRecorder() {
    EXPECT_EQ(run({"mkdir", "-p", "-m", "0755", kHooksFolder}).status, 0);
    std::string hook = std::string(kHooksFolder) + "/record";
    // The hook appends its standard input to a file in dir_. That member is built before this body
    // runs and destroyed after the destructor's body, so the hook is gone before the folder that
    // it writes to.
    test::write_file(hook, "#!/bin/sh\ncat >>'" + dir_ / "told" + "'\n");
    EXPECT_EQ(::chmod(hook.c_str(), 0755), 0);
}

// This removes the whole of /etc/cert-util, not just the hook, so two recorders must not overlap.
HookRecorder::~HookRecorder() { run({"rm", "-rf", "/etc/cert-util"}); }

std::vector<std::string> HookRecorder::take_lines() {
    // Reading and deleting are separate steps, so call this when no hook is running. The next run
    // creates the file again.
    std::vector<std::string> lines = lines_of(test::read_file(dir_ / "told"));
    ::unlink((dir_ / "told").c_str());
    return lines;
}

Fields openssl_fields(const std::string &cert) {
    Fields fields;
    // Serial number, validity and both names in one run, one "key=" line
    // each; the names' parts follow their line, indented.
    std::map<std::string, std::string> printed;
    // The heading that the indented lines belong to; it changes at each unindented line.
    std::string block;
    for (const std::string &line :
         lines_of(openssl({"x509", "-in", cert, "-noout", "-serial", "-dates", "-dateopt", "iso_8601", "-subject",
                           "-issuer", "-nameopt", "sep_multiline,utf8,sname"}))) {
        if (line.rfind("    ", 0) == 0) {
            printed[block] += line + "\n";
            continue;
        }
        block = line.substr(0, line.find('='));
        printed[block] = after(line, "=");
    }
    fields["serial_no"] = printed["serial"];
    for (const auto &[key, printed_key] :
         {std::pair{"not_before", "notBefore"}, std::pair{"not_after", "notAfter"}}) {
        std::string value = printed[printed_key];
        // The dates are printed as "2026-01-01 00:00:00Z"; the field holds "2026-01-01T00:00:00Z".
        std::replace(value.begin(), value.end(), ' ', 'T');
        fields[key] = value;
    }
    name_fields(printed["subject"], "s_", fields);
    name_fields(printed["issuer"], "i_", fields);
    // The text without the body's copy of the signature algorithm: the one
    // left is the outer one, printed with the signature value.
    std::string text = openssl({"x509", "-in", cert, "-noout", "-text", "-certopt", "no_signame"});
    // The first match of each label wins, so similar text further down, in an extension for
    // example, cannot replace it. A label that is not printed leaves its field out of the map.
    for (const std::string &line : lines_of(text)) {
        if (!fields.count("version") && line.find("Version: ") != std::string::npos)
            fields["version"] = after(line, "Version: ").substr(0, 1);
        if (!fields.count("sign_algorithm") && line.find("Signature Algorithm: ") != std::string::npos)
            fields["sign_algorithm"] = after(line, "Signature Algorithm: ");
        if (!fields.count("key_algorithm") && line.find("Public Key Algorithm: ") != std::string::npos)
            fields["key_algorithm"] = after(line, "Public Key Algorithm: ");
        // From "Public-Key: (2048 bit)" the conversion reads 2048 and stops at the space. A key
        // printed without a size in brackets does not match.
        if (!fields.count("key_len") && line.find("Public-Key: (") != std::string::npos)
            fields["key_len"] = std::to_string(std::stoi(after(line, "Public-Key: (")));
    }
    fields["signature"] = signature_value(cert);
    // None where OpenSSL cannot load the key.
    Outcome key = run({"openssl", "x509", "-in", cert, "-noout", "-pubkey"});
    // This key is read with run() and not openssl(), so one that cannot be loaded gives an empty
    // field without failing the test.
    fields["key"] = key.status == 0 ? key.out : "";
    fields["key_usage"] = extension_body(openssl({"x509", "-in", cert, "-noout", "-ext", "keyUsage"}));
    fields["ext_key_usage"] = extension_body(openssl({"x509", "-in", cert, "-noout", "-ext", "extendedKeyUsage"}));
    // openssl writes this block anew, so text around the certificate in the file is not part of
    // it.
    fields["pem"] = openssl({"x509", "-in", cert});
    return fields;
}

Fields json_fields(const std::string &text) {
    json root = parse(text);
    if (root.is_object()) return string_members(root);
    // A discarded root has already been reported by parse(), so only valid JSON of another type
    // fails here.
    if (!root.is_discarded()) ADD_FAILURE() << "not a JSON object: " << text;
    return {};
}

std::vector<Fields> json_objects(const std::string &text) {
    json root = parse(text);
    if (root.is_array()) return objects_of(root);
    if (!root.is_discarded()) ADD_FAILURE() << "not a JSON array: " << text;
    return {};
}

std::vector<Fields> json_member_objects(const std::string &text, const char *member) {
    json root = parse(text);
    // find() gives end() for a root that is not an object, so that case, a missing member and a
    // member that is not an array share one failure.
    auto found = root.find(member);
    if (found != root.end() && found->is_array()) return objects_of(*found);
    if (!root.is_discarded()) ADD_FAILURE() << "no array '" << member << "' in " << text;
    return {};
}

std::string store_snapshot() {
    std::ostringstream out;
    // Times are not recorded, so rewriting a file with the same bytes, owner and mode leaves the
    // snapshot equal. Without /etc/certs it is empty.
    snapshot_below("/etc/certs", out);
    return out.str();
}

void backdate(const std::string &path, int seconds) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    // Access and modification time get the same value; the change time cannot be set and becomes
    // the moment of this call.
    times[1] = times[0];
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << "cannot backdate " << path;
}

std::vector<std::string> certificate_files() {
    std::vector<std::string> files;
    for (const char *dir : {"/etc/certs/mgmt/store", "/etc/certs/mgmt/ca", "/etc/certs/mgmt/trusted"}) {
        // A directory that cannot be opened is skipped, and subdirectories are not searched.
        if (GDir *handle = g_dir_open(dir, 0, nullptr)) {
            while (const char *name = g_dir_read_name(handle))
                if (g_str_has_suffix(name, ".pem")) files.push_back(std::string(dir) + "/" + name);
            g_dir_close(handle);
        }
    }
    // Sorting covers the full paths, so the ca files come before those of store, whatever the
    // order of the loop.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace tooltest
