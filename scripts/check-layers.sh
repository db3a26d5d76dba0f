#!/usr/bin/env bash
# Checks the modules' layering: a file of a folder includes headers of its own folder and of the folders its row
# below names, nothing else, so that includes run one way down. One row a folder, lower floors first; a row names
# only folders on rows above it. Includes are the quoted project includes ("folder/name.h").
set -euo pipefail
root=${1:-.}

# folder: the folders it may include besides itself
layers=(
  "assets:"
  "core: assets"
  "game: core"
  "guest: core game"
  "platform: core"
  "render:"
  "world: core game guest render"
  "view: core game guest render world"
  "engine/language: core game guest"
  "engine/mods: core game guest"
)

# The folder a quoted include names: its first component, or the first two under engine/.
included_folders() {
  sed -nE 's@^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*@\1@p' "$1" |
    sed -nE 's@^(engine/[^/]+)/.*@\1@p; t; s@^([^/]+)/.*@\1@p'
}

failed=0
above=" "
for row in "${layers[@]}"; do
  folder=${row%%:*}
  allowed=" $folder ${row#*:} "
  for lower in ${row#*:}; do
    if [[ "$above" != *" $lower "* ]]; then
      echo "layers: the row of $folder/ names $lower/, which is not on a row above it"
      failed=1
    fi
  done
  above+="$folder "
  for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
    [ -e "$file" ] || continue
    while read -r included; do
      if [[ "$allowed" != *" $included "* ]]; then
        echo "layers: ${file#"$root"/} includes $included/, which $folder/ may not include"
        failed=1
      fi
    done < <(included_folders "$file" | sort -u)
  done
done
if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "layers: every folder of the table includes only itself and the folders its row names"
