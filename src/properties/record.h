// The properties record inside the library: the public key table
// (cert_util_record.hpp) is the one it stores and reads by.
#pragma once

#include "cert_util_record.hpp"
