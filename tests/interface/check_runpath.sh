#!/bin/sh
# usage: check_runpath.sh FILE...
# No RUNPATH or RPATH of the given programs and libraries has an empty entry,
# which would make the loader search the current directory.
set -eu
status=0
for file in "$@"; do
    paths=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    for path in $paths; do
        case ":$path:" in
        *::*)
            echo "$file: empty entry in '$path'"
            status=1
            ;;
        esac
    done
done
[ $status -eq 0 ] && echo "no empty search path entry in $# files"
exit $status
