#!/usr/bin/env bash
# Checks that includes run one way down. Each row of the table names a folder and the folders its files may
# include besides its own; rows run from the top floor down: the program's entry, the launcher (navigation, scene,
# loop, pause menu, games host), the pages over the home model, the session, the UI toolkit, the engines, the
# Enhanced view and the world beyond the screen, the renderer, the platform, the guest, the game files, the core
# and the compiled-in data.
#
# Every source and header file (.h, .hpp, .c, .cpp, .inc) below a folder of the tree is read, in subfolders too,
# and belongs to the row of the deepest folder holding it. Each include path is resolved as the compiler does
# (a quoted one beside its file first, then from the tree's top, where CMake points every module) with "." and
# ".." taken out, then judged by the folder it lands in. The check fails on:
# - an include of a folder of the tree that the file's row does not name;
# - an include whose path leaves the tree;
# - a source file in no row's folder, or a row naming a folder that is not on a row below it;
# - a row and CMakeLists.txt's links that disagree: a folder a row names that the module does not link (directly
#   or through the modules it links), or a module linking one its row does not name.
# The folders beside the product (tests, bench, fuzz, scripts, cmake, docs, build*) are not read.
# Usage: scripts/check-layers.sh [tree]   (the current folder unless given)
set -euo pipefail
shopt -s nullglob globstar
root=${1:-.}
root=${root%/}

layers='
app: launcher pages session ui engine/mods engine/language view world render platform guest game core assets
launcher: pages session ui engine/mods engine/language view world render platform guest game core assets
pages: session ui engine/mods engine/language view world render platform guest game core assets
session: ui engine/mods engine/language view world render platform guest game core assets
ui: core assets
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

failed=0
fail() {
  echo "layers: $*"
  failed=1
}

rows=()
folders=()
declare -A allowed=()
while read -r row; do
  [ -z "$row" ] && continue
  rows+=("$row")
  folders+=("${row%%:*}")
  allowed[${row%%:*}]=" ${row%%:*} ${row#*:} "
done <<< "$layers"

# Every folder a row names has a row of its own further down.
for ((i = 0; i < ${#rows[@]}; i++)); do
  below=" "
  for ((j = i + 1; j < ${#rows[@]}; j++)); do below+="${folders[j]} "; done
  for lower in ${rows[i]#*:}; do
    [[ "$below" == *" $lower "* ]] || fail "the row of ${folders[i]}/ names $lower/, which is not on a row below it"
  done
done

# ---- The rows against CMakeLists.txt's links

# kestrin_module(<folder> DEPS ...) calls, joined over their lines: the kestrin_<name> libraries each module links.
declare -A links=() module_of=()
for folder in "${folders[@]}"; do module_of[kestrin_${folder##*/}]=$folder; done
call=
while IFS= read -r line || [ -n "$line" ]; do
  [[ -z "$call" && "$line" =~ ^[[:space:]]*kestrin_module\( ]] || [ -n "$call" ] || continue
  call+=" $line"
  [[ "$line" == *")"* ]] || continue
  read -ra words <<< "${call#*kestrin_module(}"
  call=
  folder=${words[0]%)}
  links[$folder]=
  for word in "${words[@]:1}"; do
    word=${word%)}
    [[ "$word" == kestrin_* && -n "${module_of[$word]+known}" ]] && links[$folder]+=" ${module_of[$word]}"
  done
done < "$root/CMakeLists.txt"

# Sets `reached` to the folders a module links, directly or through the modules it links.
reach() {
  local -a todo=("$1")
  local at next
  reached=" "
  while [ ${#todo[@]} -gt 0 ]; do
    at=${todo[-1]}
    unset 'todo[-1]'
    for next in ${links[$at]-}; do
      [[ "$reached" == *" $next "* ]] && continue
      reached+="$next "
      todo+=("$next")
    done
  done
}

for folder in "${folders[@]}"; do
  if [ -z "${links[$folder]+known}" ]; then
    fail "$folder/ has a row but no kestrin_module in CMakeLists.txt"
    continue
  fi
  reach "$folder"
  for lower in ${allowed[$folder]}; do
    [ "$lower" = "$folder" ] || [[ "$reached" == *" $lower "* ]] ||
      fail "the row of $folder/ names $lower/, which kestrin_${folder##*/} does not link"
  done
  for lower in ${links[$folder]}; do
    [[ "${allowed[$folder]}" == *" $lower "* ]] ||
      fail "kestrin_${folder##*/} links kestrin_${lower##*/}, which the row of $folder/ does not name"
  done
done

# ---- Includes

# Sets `normal` to the path with its empty, "." and ".." components taken out; fails when it climbs above the top
# or starts there (an absolute path).
normalise() {
  case /$1/ in
    //*) return 1 ;;
    */./* | */../* | *//*) ;;
    *)
      normal=$1
      return 0
      ;;
  esac
  local -a parts=() split
  local part IFS=/
  read -ra split <<< "$1"
  for part in "${split[@]}"; do
    case $part in
      '' | .) ;;
      ..)
        [ ${#parts[@]} -gt 0 ] || return 1
        unset 'parts[-1]'
        ;;
      *) parts+=("$part") ;;
    esac
  done
  normal="${parts[*]}"
}

# Sets `owner` to the row folder deepest below which the tree path lies; empty for none.
owner_of() {
  local dir=$1
  owner=
  while [[ "$dir" == */* ]]; do
    dir=${dir%/*}
    if [ -n "${allowed[$dir]+known}" ]; then
      owner=$dir
      return 0
    fi
  done
  return 0
}

# Sets `included` to the folder of the tree an included tree path lies in: its row's folder, else its first
# component when that is a folder of the tree without a row; empty for a header from elsewhere.
declare -A is_folder=()
folder_of() {
  owner_of "$1"
  included=$owner
  [ -n "$included" ] && return 0
  local first=${1%%/*}
  [ "$first" = "$1" ] && return 0
  if [ -z "${is_folder[$first]+known}" ]; then
    is_folder[$first]=0
    [ -d "$root/$first" ] && is_folder[$first]=1
  fi
  [ "${is_folder[$first]}" = 1 ] && included=$first
  return 0
}

# Sets `target` to the tree path an include of path (quoted or not) in the file at the tree path rel names; fails
# when it leaves the tree.
resolve() {
  local rel=$1 quoted=$2 path=$3
  if [ "$quoted" = 1 ] && [[ "$rel" == */* ]]; then
    normalise "${rel%/*}/$path" || return 1
    if [ -e "$root/$normal" ]; then
      target=$normal
      return 0
    fi
  fi
  normalise "$path" || return 1
  target=$normal
}

# The product's files; those outside every row's folder name their folder.
files=()
declare -A rowless=()
for dir in "$root"/*/; do
  name=${dir#"$root"/}
  name=${name%/}
  case "$name" in build* | tests | bench | fuzz | scripts | cmake | docs | Testing) continue ;; esac
  for file in "$dir"**/*.{h,hpp,c,cpp,inc}; do
    rel=${file#"$root"/}
    owner_of "$rel"
    if [ -n "$owner" ]; then
      files+=("$file")
    else
      rowless[${rel%/*}]=1
    fi
  done
done
for name in "${!rowless[@]}"; do fail "$name/ has no row in the table"; done
for file in "$root"/*.{h,hpp,c,cpp,inc}; do fail "${file#"$root"/} lies in no folder of the table"; done

# One grep for the whole tree (forks are dear on a busy machine): file:line:text of each include naming a folder
# or "..".
while IFS= read -r hit; do
  [[ "$hit" =~ ^(.*):([0-9]+):[^\<\"]*([\<\"])([^\>\"]+) ]] || continue
  file=${BASH_REMATCH[1]} line=${BASH_REMATCH[2]} path=${BASH_REMATCH[4]}
  rel=${file#"$root"/}
  quoted=0
  [ "${BASH_REMATCH[3]}" = '"' ] && quoted=1
  if ! resolve "$rel" "$quoted" "$path"; then
    fail "$rel:$line includes $path, which leaves the tree"
    continue
  fi
  folder_of "$target"
  [ -z "$included" ] && continue
  owner_of "$rel"
  [[ "${allowed[$owner]}" == *" $included "* ]] ||
    fail "$rel:$line includes $path ($target: $owner may not include $included)"
done < <([ ${#files[@]} -eq 0 ] || grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]*/' "${files[@]}" || true)

if [ "$failed" -ne 0 ]; then
  echo "layers: includes run up or across, or the table and CMakeLists.txt disagree; see scripts/check-layers.sh"
  exit 1
fi
echo "layers: every folder includes only its own and those below it, and links what its row names"
