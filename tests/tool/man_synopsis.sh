#!/bin/sh
# The manual's SYNOPSIS names every command that --help lists, in the same
# order: both come from the command table.
#   man_synopsis.sh CERT-UTIL MANUAL
set -eu
help=$("$1" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 0 && !/^Commands:/ { print $1 }')
manual=$(sed -n 's/^\.B cert\\-util \([a-z-]*\)$/\1/p' "$2")
[ -n "$help" ] || { echo "man_synopsis: no commands in --help" >&2; exit 1; }
if [ "$help" != "$manual" ]; then
    printf 'man_synopsis: --help lists\n%s\nbut the manual\n%s\n' "$help" "$manual" >&2
    exit 1
fi
