#!/usr/bin/env bash
# Checks that includes run one way down. Each row of the table names a folder and the folders its files may
# include besides its own; any other include of a folder of the tree fails the check. Rows run from the top
# floor down: the program's entry, the launcher (navigation, scene, loop, pause menu, games host), the pages over
# the home model, the session, the UI toolkit, then the lower folders. A folder of the tree without a row is
# named and not checked.
set -euo pipefail
root=${1:-.}

layers='
app: launcher pages session ui engine/mods engine/language world view guest game platform core
launcher: pages session ui engine/mods engine/language world view guest game platform core
pages: session ui engine/mods engine/language world view guest game platform core
session: ui engine/mods engine/language world view guest game platform core
ui: platform core
game: core
'

# The folder an included path lies in: engine/<name> for the engines, else its first component; empty when the
# path names no folder of the tree (a system or library header).
folder_of() {
  local path=$1 first=${1%%/*}
  [ "$path" = "$first" ] && return 0
  if [ "$first" = engine ]; then
    local rest=${path#engine/}
    first=engine/${rest%%/*}
  fi
  [ -d "$root/$first" ] && echo "$first"
  return 0
}

failed=0
checked=()
while read -r row; do
  [ -z "$row" ] && continue
  folder=${row%%:*}
  allowed=" $folder ${row#*:} "
  checked+=("$folder")
  for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS=: read -r line path; do
      included=$(folder_of "$path")
      [ -z "$included" ] && continue
      case "$allowed" in
        *" $included "*) ;;
        *)
          echo "layers: ${file#"$root"/}:$line includes $path ($folder may not include $included)"
          failed=1
          ;;
      esac
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][a-z_]+/' "$file" |
             sed -E 's/^([0-9]+):[^<"]*[<"]([^>"]+)[>"].*/\1:\2/')
  done
done <<< "$layers"

for dir in "$root"/*/ "$root"/engine/*/; do
  name=${dir#"$root"/}
  name=${name%/}
  case "$name" in build* | tests | bench | fuzz | scripts | cmake | docs | assets | engine) continue ;; esac
  ls "$dir"*.cpp "$dir"*.h >/dev/null 2>&1 || continue
  [[ " ${checked[*]} " == *" $name "* ]] || echo "layers: $name/ has no row and is not checked"
done

if [ "$failed" -ne 0 ]; then
  echo "layers: includes run up or across; see the table in scripts/check-layers.sh"
  exit 1
fi
echo "layers: every checked folder includes only its own and those below it"
