#!/usr/bin/env bash
# The layer check on a scratch copy of the tree: it passes on the copy as it is, and fails, naming the fault, on
# each change below (each made alone and undone): an include of an upper folder in every form a path can take
# (from the top, beside the file with "..", through ".", with angle brackets), a file of each kind in a subfolder,
# a path leaving the tree, a folder without a row, and the table and CMakeLists.txt's links disagreeing. Includes
# that stay in the file's own folder through a subfolder or ".." pass.
# Usage: scripts/check-layers-test.sh [tree]   (the tree this script lies in unless given)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=${1:-$(dirname "$here")}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for dir in "$tree"/*/; do
  name=$(basename "$dir")
  case "$name" in build* | tests | bench | fuzz | scripts | docs | Testing) continue ;; esac
  cp -R "$dir" "$scratch/$name"
done
cp "$tree/CMakeLists.txt" "$scratch/"
mkdir -p "$scratch/tests/support"  # beside the product: not read, but a folder of the tree an include may not name

failures=0
# check <expected: pass or a piece of the failure's line> <what>
check() {
  local out status=0
  out=$(bash "$here/check-layers.sh" "$scratch" 2>&1) || status=$?
  if [ "$1" = pass ]; then
    [ "$status" -eq 0 ] && return 0
  elif [ "$status" -ne 0 ] && [[ "$out" == *"$1"* ]]; then
    return 0
  fi
  echo "layers test: $2: expected ${1/#pass/a pass}, got (status $status):"
  echo "$out"
  failures=$((failures + 1))
}

# with_line <file> <line> <expected> <what>: the line added at the top of the file (made when missing), checked,
# and the file put back.
with_line() {
  local file="$scratch/$1" existed=0
  if [ -e "$file" ]; then
    existed=1
    cp "$file" "$scratch/.kept"
  else
    mkdir -p "$(dirname "$file")"
  fi
  { echo "$2"; [ "$existed" = 0 ] || cat "$scratch/.kept"; } > "$file.new" && mv "$file.new" "$file"
  check "$3" "$4"
  if [ "$existed" = 1 ]; then mv "$scratch/.kept" "$file"; else rm -f "$file"; rmdir -p --ignore-fail-on-non-empty "$(dirname "$file")"; fi
}

check pass "the tree as it is"

upward="session may not include launcher"
for include in '"launcher/pause.h"' '"../launcher/pause.h"' '"session/../launcher/pause.h"' '"./launcher/pause.h"' \
  '"../session/../launcher/./pause.h"' '<launcher/pause.h>' '<session/../launcher/pause.h>' '"launcher//pause.h"'; do
  with_line session/session.cpp "#include $include" "$upward" "session/session.cpp including $include"
  with_line session/session.h "  #  include $include" "$upward" "session/session.h including $include"
done

inner="engine/mods may not include launcher"
for kind in h hpp c cpp inc; do
  with_line "engine/mods/inner/x.$kind" '#include "launcher/pause.h"' "$inner" "a .$kind file in a subfolder"
done
with_line engine/mods/inner/deeper/x.cpp '#include "../../../../launcher/pause.h"' "$inner" \
  "a file two folders down climbing to launcher/"
with_line engine/mods/inner/x.cpp '#include "../../language/language.h"' "engine/mods may not include engine/language" \
  "a file in a subfolder including a sibling engine"
with_line engine/mods/inner/x.cpp '#include "../mod.h"' pass "a file in a subfolder including its folder's header"
with_line engine/mods/inner/x.cpp '#include "engine/mods/inner/y.h"' pass "a file in a subfolder including its neighbour"
with_line session/session.cpp '#include "../core/core.h"' pass "a quoted include of a lower folder through .."

with_line session/session.cpp '#include "../../outside.h"' "leaves the tree" "session/session.cpp climbing out of the tree"
with_line session/session.cpp '#include <../outside.h>' "leaves the tree" "an angle include climbing out of the tree"
with_line session/session.cpp '#include "tests/support/temp_dir.h"' "session may not include tests" \
  "a product file including the tests' kit"
with_line extra/x.cpp '#include "core/core.h"' "extra/ has no row" "a folder without a row"
with_line engine/x.cpp '#include "core/core.h"' "engine/ has no row" "a file in engine/ itself"
with_line x.cpp '#include "core/core.h"' "x.cpp lies in no folder of the table" "a file at the top of the tree"

# The table and the links: a module dropping a link its row names, and one linking what its row does not name.
cp "$scratch/CMakeLists.txt" "$scratch/.kept"
sed -i 's/^kestrin_module(ui        DEPS kestrin_assets kestrin_core/kestrin_module(ui        DEPS kestrin_assets/' \
  "$scratch/CMakeLists.txt"
check "the row of ui/ names core/, which kestrin_ui does not link" "kestrin_ui without kestrin_core"
cp "$scratch/.kept" "$scratch/CMakeLists.txt"
sed -i 's/^kestrin_module(game      DEPS kestrin_core)/kestrin_module(game      DEPS kestrin_core kestrin_guest)/' \
  "$scratch/CMakeLists.txt"
check "kestrin_game links kestrin_guest, which the row of game/ does not name" "kestrin_game linking kestrin_guest"
mv "$scratch/.kept" "$scratch/CMakeLists.txt"

check pass "the tree put back"
if [ "$failures" -ne 0 ]; then
  echo "layers test: $failures case(s) failed"
  exit 1
fi
echo "layers test: the check passes on the tree and fails on each fault"
