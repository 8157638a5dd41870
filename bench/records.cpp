/*
 * Makes up certificate records from an index alone and turns runs of them into the text of the two
 * store files. make_record seeds a generator with the index and fills the fields from it one after
 * another, so an index gives the same record throughout a run, and adding or moving a draw changes
 * what the later fields get. store_image makes the records from 0 up to the wanted size, has GLib
 * render them, and keeps the result for later calls. value_pointers lends a record's strings to
 * the library as plain pointers.
 */
#include "records.h"

#include <map>
#include <memory>
#include <random>

#include <glib.h>

#include "cert_util.h"
#include "cert_util_record.hpp"
#include "handles/glib_ptr.h"

namespace bench {
namespace {

using cert_util::KeyFile;
using cert_util::Text;

class Draw {
public:
    // Index 0 seeds with 17 and index 1 with 7936, so neighbouring records start from different
    // states.
    explicit Draw(std::size_t seed) : rng_(static_cast<std::mt19937::result_type>(seed * 7919 + 17)) {}

    // Both ends are included, and `low` must not exceed `high`. The standard leaves the
    // distribution's method open, so another standard library may draw other values from the same
    // seed.
    std::size_t between(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
    }
    template <std::size_t N>
    const char *pick(const char *const (&choices)[N]) {
        return choices[between(0, N - 1)];
    }
    std::string text(const char *alphabet, std::size_t length) {
        std::string out;
        // The terminating zero is not counted. The alphabet must not be empty, or n - 1 would wrap
        // around.
        std::size_t n = std::char_traits<char>::length(alphabet);
        for (std::size_t i = 0; i < length; ++i) out += alphabet[between(0, n - 1)];
        return out;
    }
    // Words of 3 to 10 letters, capitalised, up to `length` characters.
    std::string name(std::size_t length) {
        std::string out;
        // Goes on while a space and the shortest word still fit, then cuts the excess. The result
        // is at most 3 characters short of `length`, and a `length` below 4 gives an empty string.
        while (out.size() + 4 <= length) {
            if (!out.empty()) out += ' ';
            std::string word = text("abcdefghijklmnopqrstuvwxyz", between(3, 10));
            word[0] = static_cast<char>(g_ascii_toupper(word[0]));
            out += word;
        }
        return out.substr(0, length);
    }
    // Zero bytes can occur, so the result has to be used with its size, not as a C string.
    std::string bytes(std::size_t length) {
        std::string out(length, '\0');
        for (char &c : out) c = static_cast<char>(between(0, 255));
        return out;
    }

private:
    std::mt19937 rng_;
};

constexpr const char kHex[] = "0123456789abcdef";
// Ids serve as group names in one file and as keys in the other, so brackets, '=' and spaces must
// stay out of this set.
constexpr const char kIdChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.";

// Base64 of a DER body of real size, in 64-character lines between the markers.
std::string pem_text(Draw &draw) {
    // Random bytes, so the text has a certificate's size and shape but won't parse as one. 860 to
    // 1060 bytes make 1148 to 1416 base64 characters, or 18 to 23 lines.
    std::string der = draw.bytes(draw.between(860, 1060));
    Text body(g_base64_encode(reinterpret_cast<const guchar *>(der.data()), der.size()));
    std::string out = "-----BEGIN CERTIFICATE-----\n";
    std::string encoded(body.get());
    for (std::size_t at = 0; at < encoded.size(); at += 64) out += encoded.substr(at, 64) + "\n";
    return out + "-----END CERTIFICATE-----\n";
}

// Days stop at 28 so that they exist in every month. The year is one of ten from `first_year`:
// 2010 gives 2010 to 2019.
std::string date(Draw &draw, int first_year) {
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    Text text(g_strdup_printf("%s %2zu %02zu:%02zu:%02zu %zu GMT", draw.pick(months), draw.between(1, 28),
                              draw.between(0, 23), draw.between(0, 59), draw.between(0, 59),
                              static_cast<std::size_t>(first_year) + draw.between(0, 9)));
    return text.get();
}

}  // namespace

Record make_record(std::size_t index) {
    Draw draw(index);
    Record r;
    // The index in base 36 first keeps every id and serial number unique.
    std::string unique;
    // Lowest digit first: 100 gives 28 and then 2, hence "s2". The loop has no condition, so that
    // index 0 still gets its one digit.
    for (std::size_t n = index;; n /= 36) {
        unique += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
        if (n < 36) break;
    }
    // The length of the whole id. "c", the unique part and "-" are taken off it, and at least one
    // random character remains: for "s2" and a length of 20, 16 are drawn.
    std::size_t id_length = draw.between(8, 32);
    r.id = "c" + unique + "-" +
           draw.text(kIdChars, id_length > unique.size() + 2 ? id_length - unique.size() - 2 : 1);
    r.file_name = r.id + ".crt";

    static const char *const types[] = {"cert", "ca", "trusted"};
    static const char *const countries[] = {"US", "DE", "GB", "FR", "JP", "CH", "NL", "ES"};
    static const char *const key_usages[] = {"Digital Signature, Certificate Sign, CRL Sign",
                                             "Digital Signature, Key Encipherment", "Certificate Sign, CRL Sign"};
    static const char *const ext_key_usages[] = {"", "TLS Web Server Authentication, TLS Web Client Authentication",
                                                 "TLS Web Client Authentication"};
    // Four records in five are RSA, and a third of those have 4096 bits.
    bool rsa = draw.between(0, 4) != 0;
    std::size_t key_bits = rsa ? (draw.between(0, 2) == 0 ? 4096 : 2048) : 384;

    auto &v = r.values;
    v[0] = draw.pick(types);
    // Six hex digits of the index, then random ones up to 16 to 40 in all. Index 1000000 gives
    // "0f4240"; the width, and with it the uniqueness, holds up to index 16777215.
    Text serial_prefix(g_strdup_printf("%06zx", index));
    v[1] = serial_prefix.get() + draw.text(kHex, 2 * draw.between(8, 20) - 6);
    v[2] = "3";
    v[3] = rsa ? "sha256WithRSAEncryption" : "ecdsa-with-SHA384";
    // For RSA, one hex digit for every 4 key bits: 512 digits at 2048 bits.
    v[4] = draw.text(kHex, rsa ? key_bits / 4 : 194);
    v[5] = std::to_string(key_bits);
    v[6] = rsa ? "rsaEncryption" : "id-ecPublicKey";
    v[7] = draw.pick(countries);
    v[8] = draw.name(draw.between(0, 20));
    // Lengths below 4 leave the name empty, so some records lack this value; v[10] and v[12] ask
    // for more and are never empty.
    v[9] = draw.name(draw.between(0, 20));
    v[10] = draw.name(draw.between(10, 50));
    v[11] = draw.name(draw.between(0, 40));
    v[12] = draw.name(draw.between(12, 64));
    bool self_signed = draw.between(0, 1) == 0;
    for (std::size_t i = 13; i <= 18; ++i) {
        // Fields 13 to 18 mirror 7 to 12 in the same order. A self-signed record copies them;
        // another draws its own country and names of about the same length, so an empty name stays
        // empty.
        const std::size_t subject = i - 6;
        v[i] = self_signed ? v[subject]
                           : (i == 13 ? std::string(draw.pick(countries)) : draw.name(v[subject].size()));
    }
    v[19] = date(draw, 2010);
    v[20] = date(draw, 2030);
    v[21] = draw.text(kHex, rsa ? key_bits / 4 : 206);
    v[22] = draw.pick(key_usages);
    v[23] = draw.pick(ext_key_usages);
    v[cert_util::kPem] = pem_text(draw);
    return r;
}

// The pointers are good only while `record` lives and its strings stay unchanged.
cert_util::RecordValues value_pointers(const Record &record) {
    cert_util::RecordValues out{};
    for (std::size_t i = 0; i < cert_util::kRecordSize; ++i) out[i] = record.values[i].c_str();
    return out;
}

const StoreImage &store_image(std::size_t size) {
    static std::map<std::size_t, std::unique_ptr<StoreImage>> images;
    // Creates an empty slot for a new size. The image is held by pointer and never removed, so
    // references to it stay valid while the cache grows.
    auto &slot = images[size];
    if (slot) return *slot;

    slot = std::make_unique<StoreImage>();
    KeyFile properties(g_key_file_new());
    KeyFile index(g_key_file_new());
    for (std::size_t i = 0; i < size; ++i) {
        Record r = make_record(i);
        for (std::size_t k = 0; k < cert_util::kRecordSize; ++k)
            g_key_file_set_string(properties.get(), r.id.c_str(), cert_util::kRecordKeys[k], r.values[k].c_str());
        g_key_file_set_string(index.get(), cert_util_get_cert_grp(), r.id.c_str(), r.file_name.c_str());
        // Moved only after both key files have taken copies of the strings.
        slot->records.push_back(std::move(r));
    }
    // Rendered by GLib itself, so values that need escaping are written in the form that loading
    // expects.
    Text properties_text(g_key_file_to_data(properties.get(), nullptr, nullptr));
    Text index_text(g_key_file_to_data(index.get(), nullptr, nullptr));
    slot->properties_text = properties_text.get();
    slot->index_text = index_text.get();
    return *slot;
}

}  // namespace bench
