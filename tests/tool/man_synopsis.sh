#!/bin/sh
# The manual's SYNOPSIS gives every command that --help lists, in the same
# order and with the same synopsis: both come from the command table.
#   man_synopsis.sh CERT-UTIL MANUAL
set -eu
# The command lines of --help, each "NAME SYNOPSIS" and then its summary.
help=$("$1" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z]\)/\1/p')
# The manual's "NAME SYNOPSIS" of each command, without the font escapes:
# the line ".B cert\-util NAME", then the synopsis unless the line is ".br".
manual=$(awk '/^\.B cert\\-util [a-z]/ {
                  sub(/^\.B cert\\-util /, ""); usage = $0
                  if ((getline line) > 0 && line != ".br") usage = usage " " line
                  print usage
              }' "$2" | sed 's/\\f[BIR]//g; s/\\-/-/g')
[ -n "$help" ] || { echo "man_synopsis: no commands in --help" >&2; exit 1; }
if ! HELP=$help MANUAL=$manual awk 'BEGIN {
        n = split(ENVIRON["HELP"], help, "\n")
        if (n != split(ENVIRON["MANUAL"], manual, "\n")) exit 1
        for (i = 1; i <= n; i++)
            if (index(help[i] " ", manual[i] " ") != 1) exit 1
    }'; then
    printf 'man_synopsis: --help lists\n%s\nbut the manual\n%s\n' "$help" "$manual" >&2
    exit 1
fi
