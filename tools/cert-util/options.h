// Command-line options of one command, parsed with GOptionContext.
#pragma once

#include <string>
#include <vector>

#include <glib.h>

namespace tool {

struct CommandLine {
    const char *command;          // "install"
    const char *parameters;       // "ID FILE", shown in the usage line
    const char *summary;          // the help text's first paragraph
    const GOptionEntry *entries;  // the command's own, ending in an empty entry; may be nullptr
};

// Parses argv (the command's name first) and leaves the positional
// arguments in `args`. False after a usage error, which has been reported.
// --help prints the help and ends the process with status 0.
bool parse_command_line(const CommandLine &line, int argc, char **argv, std::vector<std::string> &args);

// Reports a usage error of a command and gives back the status to exit with.
int usage_error(const char *command, const char *format, ...) G_GNUC_PRINTF(2, 3);

// The --type option of install and import, its value to be given to parse_type().
GOptionEntry type_entry(gchar **value);

// The --type value: a type name, or nullptr after an unknown one (reported).
const char *parse_type(const char *command, const char *value);

}  // namespace tool
