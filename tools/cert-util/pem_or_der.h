// OpenSSL objects of one kind (certificates, revocation lists) from the
// bytes of a file: PEM blocks, or DER objects one after another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "diagnostics.h"
#include "openssl_text.h"

namespace tool {
namespace pem_or_der {

template <class Handle, auto ReadPem>
bool read_pem(std::string_view bytes, std::vector<Handle> &out, const std::string &what, std::string &why) {
    Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    std::vector<Handle> found;
    while (Handle object{ReadPem(bio.get(), nullptr, nullptr, nullptr)}) found.push_back(std::move(object));
    // The end of the text is the one failure that ends a good read.
    unsigned long code = ERR_peek_last_error();
    if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) ERR_clear_error();
    if (ERR_peek_last_error() != 0)
        return refuse(why, "broken " + what + ": " + openssl_reason("unreadable PEM block"));
    if (found.empty()) return refuse(why, "no " + what + " in the PEM text");
    for (auto &object : found) out.push_back(std::move(object));
    return true;
}

template <class Handle, auto ReadDer>
bool read_der(std::string_view bytes, std::vector<Handle> &out, const std::string &what, std::string &why) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = p + bytes.size();
    std::vector<Handle> found;
    while (p < end) {
        Handle object(ReadDer(nullptr, &p, static_cast<long>(end - p)));
        if (!object) {
            ERR_clear_error();
            return refuse(why, "not a " + what + " (neither PEM nor DER)");
        }
        found.push_back(std::move(object));
    }
    for (auto &object : found) out.push_back(std::move(object));
    return true;
}

}  // namespace pem_or_der

// Every object of the bytes, in order (other PEM blocks are passed over).
// False, with the reason, when they hold none or a broken one. `what` names
// the kind for the reason: "certificate".
template <class Handle, auto ReadPem, auto ReadDer>
bool read_pem_or_der(std::string_view bytes, std::vector<Handle> &out, const std::string &what, std::string &why) {
    ERR_clear_error();
    // A DER object starts with the byte of an ASN.1 SEQUENCE, and its text
    // fields may hold anything, "-----BEGIN" too: the first byte decides.
    constexpr unsigned char kSequence = 0x30;
    if (bytes.empty() || static_cast<unsigned char>(bytes.front()) != kSequence)
        return pem_or_der::read_pem<Handle, ReadPem>(bytes, out, what, why);
    if (pem_or_der::read_der<Handle, ReadDer>(bytes, out, what, why)) return true;
    // That byte is also a "0": a text that starts with one may hold PEM blocks.
    std::string pem_why;
    return pem_or_der::read_pem<Handle, ReadPem>(bytes, out, what, pem_why);
}

}  // namespace tool
