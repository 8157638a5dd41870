// The command line of one command, parsed with GOptionContext.
#pragma once

#include <string>
#include <vector>

#include <glib.h>

namespace tool {

using Arguments = std::vector<std::string>;

// Parses argv (the command's name first) with the command's option entries
// (ending in an empty entry; may be nullptr) and the common ones, and leaves
// the positional arguments in `args`; or, for --help, prints the help; or
// reports a usage error. `shared` are options that several commands take
// (may be nullptr).
enum class Parsed { arguments, help_shown, refused };
Parsed parse_command_line(const char *command, const char *synopsis, const char *description,
                          const GOptionEntry *entries, int argc, char **argv, Arguments &args,
                          const GOptionEntry *shared = nullptr);

// Reports a usage error of a command and gives back the status to exit with.
int usage_error(const char *command, const char *format, ...) G_GNUC_PRINTF(2, 3);

// The --type option of install and import, its value to be given to parse_type().
GOptionEntry type_entry(gchar **value);

// The --type value: a type name, or nullptr after an unknown one (reported).
const char *parse_type(const char *command, const char *value);

}  // namespace tool
