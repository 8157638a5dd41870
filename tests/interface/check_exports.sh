#!/bin/sh
# usage: check_exports.sh LIBRARY HEADER
# The library's dynamic symbol table defines exactly the functions that the
# header declares, each under a CERT_UTIL_ version node.
set -eu
lib=$1
header=$2
# Type "A" entries are the version nodes themselves, not functions.
symbols=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sort -u)
unversioned=$(printf '%s\n' "$symbols" | grep -v '@@CERT_UTIL_[0-9][0-9.]*$' || true)
exported=$(printf '%s\n' "$symbols" | sed 's/@.*//' | sort -u)
declared=$(grep -o 'cert_util_[a-z0-9_]*(' "$header" | tr -d '(' | sort -u)
status=0
extra=$(printf '%s\n' "$exported" | grep -vx -F "$declared" || true)
missing=$(printf '%s\n' "$declared" | grep -vx -F "$exported" || true)
if [ -n "$extra" ]; then
    echo "exported but not declared:"; printf '%s\n' "$extra" | sed 's/^/  /'; status=1
fi
if [ -n "$missing" ]; then
    echo "declared but not exported:"; printf '%s\n' "$missing" | sed 's/^/  /'; status=1
fi
if [ -n "$unversioned" ]; then
    echo "exported without a CERT_UTIL_ version node:"; printf '%s\n' "$unversioned" | sed 's/^/  /'; status=1
fi
[ $status -eq 0 ] && echo "$(printf '%s\n' "$exported" | wc -l) functions exported, all declared, all versioned"
exit $status
