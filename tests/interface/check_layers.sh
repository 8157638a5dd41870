#!/bin/sh
# usage: check_layers.sh SRC_DIR
# The library's folders are layers: a file includes from its own folder or
# from one below it, never from one above. The order is that of the
# add_subdirectory() lines of SRC_DIR/CMakeLists.txt, lowest first, with the
# header-only handles/ below them all. A folder of SRC_DIR outside that order
# fails too, so that a new folder gets its place.
set -eu
src=$1
layers="handles $(sed -n 's/^add_subdirectory(\([a-z_]*\))$/\1/p' "$src/CMakeLists.txt" | tr '\n' ' ')"

rank() {
    n=0
    for layer in $layers; do
        [ "$layer" = "$1" ] && echo $n && return
        n=$((n + 1))
    done
    echo none
}

status=0
for dir in "$src"/*/; do
    folder=$(basename "$dir")
    if [ "$(rank "$folder")" = none ]; then
        echo "src/$folder/ is no layer of $src/CMakeLists.txt"
        status=1
    fi
done

for layer in $layers; do
    own=$(rank "$layer")
    if [ ! -d "$src/$layer" ]; then
        echo "the layer src/$layer/ does not exist"
        status=1
        continue
    fi
    for file in "$src/$layer"/*; do
        [ -f "$file" ] || continue
        # Folder names hold no blanks: one word each.
        includes=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*".*/\1/p' "$file")
        for included in $includes; do
            other=$(rank "$included")
            if [ "$other" = none ] || [ "$other" -gt "$own" ]; then
                echo "src/$layer/$(basename "$file") includes from src/$included/, which is not below it"
                status=1
            fi
        done
    done
done
[ $status -eq 0 ] && echo "the layers of $src, lowest first: $layers"
exit $status
