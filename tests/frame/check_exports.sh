#!/bin/sh
# usage: check_exports.sh LIBRARY HEADER
# The library's dynamic symbol table defines exactly the functions that the
# header declares.
set -eu
lib=$1
header=$2
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
declared=$(grep -o 'cert_util_[a-z0-9_]*(' "$header" | tr -d '(' | sort -u)
status=0
extra=$(printf '%s\n' "$exported" | grep -vx -F "$(printf '%s\n' "$declared")" || true)
missing=$(printf '%s\n' "$declared" | grep -vx -F "$(printf '%s\n' "$exported")" || true)
if [ -n "$extra" ]; then
    echo "exported but not declared:"; printf '  %s\n' $extra; status=1
fi
if [ -n "$missing" ]; then
    echo "declared but not exported:"; printf '  %s\n' $missing; status=1
fi
[ $status -eq 0 ] && echo "$(printf '%s\n' "$exported" | wc -l) functions exported, all declared"
exit $status
