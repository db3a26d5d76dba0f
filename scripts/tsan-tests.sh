#!/usr/bin/env bash
# Builds the test binaries that hold threaded tests in a ThreadSanitizer build and runs those tests alone.
# A threaded test is one whose full name (Suite.Name) matches the pattern; a binary is tests_<folder> of the
# folder its source lies in. With none, it says so and passes.
set -euo pipefail
build=$1 pattern=$2 jobs=${3:-2}
targets=()
while IFS= read -r source; do
  folder=$(dirname "${source#tests/}")
  target="tests_${folder//\//_}"
  [[ " ${targets[*]} " == *" $target "* ]] || targets+=("$target")
done < <(grep -rlE --include='*_test.cpp' '^TEST' tests | sort | while IFS= read -r f; do
  if sed -nE 's/^TEST(_F|_P)?\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\).*/\2.\3/p' "$f" | grep -qE "$pattern"; then
    echo "$f"
  fi
done)
if [ ${#targets[@]} -eq 0 ]; then
  echo "tsan: no threaded test matches '$pattern'"
  exit 0
fi
echo "tsan: building ${targets[*]}"
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
cd "$build"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure -j "$jobs" --timeout 1200 --no-tests=error -R "$pattern"
