// An owned GPtrArray, for the arrays this subsystem makes for itself.
#pragma once

#include <memory>

#include <glib.h>

#include "common/glib_ptr.h"

namespace cert_util {

using PtrArray = std::unique_ptr<GPtrArray, Releaser<g_ptr_array_unref>>;

}  // namespace cert_util
