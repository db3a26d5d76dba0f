#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds on its checked-in corpus (never writing into it),
# as many at once as there are jobs.
set -euo pipefail
build=$1 seconds=${2:-10} jobs=${3:-1}
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets yet"; exit 0; fi
mkdir -p "$build/fuzz-artifacts"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# One target: its log and verdict land in the results folder under its name.
run_one() {
  local t=$1 name corpus scratch
  name=$(basename "$t")
  corpus="fuzz/corpus/${name#fuzz_}"
  scratch=$(mktemp -d)
  local args=(-max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$build/fuzz-artifacts/" "$scratch")
  [ -d "$corpus" ] && args+=("$corpus")
  if "$t" "${args[@]}" >"$results/$name.log" 2>&1; then touch "$results/$name.ok"; fi
  rm -rf "$scratch"
}

running=0
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  run_one "$t" &
  running=$((running + 1))
done
wait

passed=0 failed=0
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  if [ -e "$results/$name.ok" ]; then
    passed=$((passed + 1)); echo "fuzz: $name ok"
  else
    failed=$((failed + 1)); echo "fuzz: $name FAILED"; tail -n 40 "$results/$name.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
