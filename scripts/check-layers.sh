#!/usr/bin/env bash
# Checks that includes run one way down. Each row of the table names a folder and the folders its files may
# include besides its own; any other include of a folder of the tree fails the check, and so does a folder of the
# tree without a row, or a row naming a folder that is not on a row below it. Rows run from the top floor down:
# the program's entry, the launcher (navigation, scene, loop, pause menu, games host), the pages over the home
# model, the session, the UI toolkit, the engines, the Enhanced view and the world beyond the screen, the
# renderer, the platform, the guest, the game files, the core and the compiled-in data.
set -euo pipefail
root=${1:-.}

layers='
app: launcher pages session ui engine/mods engine/language view world render platform guest game core assets
launcher: pages session ui engine/mods engine/language view world render platform guest game core assets
pages: session ui engine/mods engine/language view world render platform guest game core assets
session: ui engine/mods engine/language view world render platform guest game core assets
ui: platform core assets
engine/mods: guest game core
engine/language: guest game core
view: world render guest game core
world: render guest game core
render:
platform: core
guest: game core
game: core
core: assets
assets:
'

# The folder an included path lies in: engine/<name> for the engines, else its first component; empty when the
# path names no folder of the tree (a system or library header).
# Sets `included` to the tree's folder an include path names, or to nothing for a header from elsewhere. It runs
# once an include, in this shell: a command substitution would fork for each of thousands.
declare -A is_folder=()
folder_of() {
  local path=$1 first=${1%%/*}
  included=
  [ "$path" = "$first" ] && return 0
  if [ "$first" = engine ]; then
    local rest=${path#engine/}
    first=engine/${rest%%/*}
  fi
  if [ -z "${is_folder[$first]+known}" ]; then
    is_folder[$first]=0
    [ -d "$root/$first" ] && is_folder[$first]=1
  fi
  [ "${is_folder[$first]}" = 1 ] && included=$first
  return 0
}

failed=0
checked=()
rows=()
while read -r row; do
  [ -n "$row" ] && rows+=("$row")
done <<< "$layers"

# Every folder a row names has a row of its own further down.
for ((i = 0; i < ${#rows[@]}; i++)); do
  below=" "
  for ((j = i + 1; j < ${#rows[@]}; j++)); do below+="${rows[j]%%:*} "; done
  for lower in ${rows[i]#*:}; do
    if [[ "$below" != *" $lower "* ]]; then
      echo "layers: the row of ${rows[i]%%:*}/ names $lower/, which is not on a row below it"
      failed=1
    fi
  done
done

for row in "${rows[@]}"; do
  folder=${row%%:*}
  allowed=" $folder ${row#*:} "
  checked+=("$folder")
  files=()
  for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
    [ -e "$file" ] && files+=("$file")
  done
  [ ${#files[@]} -eq 0 ] && continue
  # One grep a folder (forks are dear on a busy machine): file:line:text of each include of a folder path.
  while IFS= read -r hit; do
    [[ "$hit" =~ ^(.*):([0-9]+):[^\<\"]*[\<\"]([^\>\"]+) ]] || continue
    file=${BASH_REMATCH[1]} line=${BASH_REMATCH[2]} path=${BASH_REMATCH[3]}
    folder_of "$path"
    [ -z "$included" ] && continue
    case "$allowed" in
      *" $included "*) ;;
      *)
        echo "layers: ${file#"$root"/}:$line includes $path ($folder may not include $included)"
        failed=1
        ;;
    esac
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][a-z_]+/' "${files[@]}")
done

for dir in "$root"/*/ "$root"/engine/*/; do
  name=${dir#"$root"/}
  name=${name%/}
  case "$name" in build* | tests | bench | fuzz | scripts | cmake | docs | engine | Testing) continue ;; esac
  ls "$dir"*.cpp "$dir"*.h >/dev/null 2>&1 || continue
  if [[ " ${checked[*]} " != *" $name "* ]]; then
    echo "layers: $name/ has no row in the table"
    failed=1
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "layers: includes run up or across; see the table in scripts/check-layers.sh"
  exit 1
fi
echo "layers: every folder includes only its own and those below it"
