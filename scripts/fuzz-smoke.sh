#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds on its checked-in corpus (never writing into it).
set -euo pipefail
build=$1 seconds=${2:-10}
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets yet"; exit 0; fi
passed=0 failed=0
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="fuzz/corpus/${name#fuzz_}"
  scratch=$(mktemp -d)
  args=(-max_total_time="$seconds" -print_final_stats=0 "$scratch")
  [ -d "$corpus" ] && args+=("$corpus")
  if "$t" "${args[@]}" >"$scratch.log" 2>&1; then
    passed=$((passed + 1)); echo "fuzz: $name ok"
  else
    failed=$((failed + 1)); echo "fuzz: $name FAILED"; tail -n 40 "$scratch.log"
  fi
  rm -rf "$scratch" "$scratch.log"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
