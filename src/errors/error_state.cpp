// The process-wide error state: one code and one 256-byte message.

#include <cstring>

#include "cert_util.h"

namespace cert_util {
namespace {

uint32_t error_code = 0;
char error_message[256] = {};

}  // namespace
}  // namespace cert_util

using namespace cert_util;

extern "C" {

void cert_util_clear_error(void) noexcept {
    error_message[0] = '\0';
    error_code = 0;
}

void cert_util_error_code_msg(uint32_t code, const char *msg) noexcept {
    g_return_if_fail(msg != nullptr);
    error_code = code;
    // The message may be the buffer's own, from cert_util_error_msg(): the
    // copy must allow the two to overlap.
    const std::size_t length = strnlen(msg, sizeof error_message - 1);
    std::memmove(error_message, msg, length);
    error_message[length] = '\0';
}

uint32_t cert_util_error_code(void) noexcept { return error_code; }

const char *cert_util_error_msg(void) noexcept { return error_message; }

}  // extern "C"
