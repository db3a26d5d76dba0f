#!/usr/bin/env bash
# Checks the modules' layering where an arrow once ran back up: game/ (formats, readers of the ROM image) is
# below guest/ (the running game and its profiles), so no file of game/ includes a header of guest/.
set -euo pipefail
root=${1:-.}
found=$(grep -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]guest/' "$root"/game/*.h "$root"/game/*.cpp || true)
if [ -n "$found" ]; then
  echo "layers: files of game/ include headers of guest/:"
  echo "$found"
  exit 1
fi
echo "layers: game/ includes nothing of guest/"
