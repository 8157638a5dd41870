// The commands of cert-util, one file each; their rows in main.cpp's table
// say how they are called. A command's arguments arrive counted. `prepare`
// checks options and reads outside input before the store lock is taken, so
// that nobody waits for the lock while cert-util waits for its input; `run`
// does the work under the lock that the table asks for. Both return the exit
// status.
#pragma once

#include <glib.h>

#include "options.h"

// Declares what the command NAME may define: `NAME_options` (ending in
// `{}`), `prepare_NAME` and `run_NAME`. Its file defines run_NAME and those
// of the other two that it has, and its row names them; a row that names
// one that is not defined fails at link time.
#define TOOL_COMMAND(NAME)                      \
    extern const GOptionEntry NAME##_options[]; \
    int prepare_##NAME(const Arguments &args);  \
    int run_##NAME(const Arguments &args)

namespace tool {

TOOL_COMMAND(install);
TOOL_COMMAND(import);
TOOL_COMMAND(list);
TOOL_COMMAND(show);
TOOL_COMMAND(export);
TOOL_COMMAND(remove);
TOOL_COMMAND(replace);
TOOL_COMMAND(set_add);
TOOL_COMMAND(set_remove);
TOOL_COMMAND(set_list);
TOOL_COMMAND(set_show);
TOOL_COMMAND(set_deploy);
TOOL_COMMAND(check);
TOOL_COMMAND(verify);
TOOL_COMMAND(crl_install);
TOOL_COMMAND(crl_list);
TOOL_COMMAND(crl_remove);
TOOL_COMMAND(paths);
TOOL_COMMAND(publish);

}  // namespace tool
