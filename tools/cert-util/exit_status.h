// The exit statuses of cert-util; scripts compare against them.
#pragma once

namespace tool {

enum Exit : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitRefused = 2,  // bad usage or refused input, a missing or unreadable file included
    kExitUnknownId = 3,
    kExitAlreadyInstalled = 8,
};

}  // namespace tool
