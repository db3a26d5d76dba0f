#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for some seconds on its checked-in corpus (never writing into it), as
# many at once as there are jobs, and prints a table: executions, executions a second and the verdict of each.
# A crash, a leak or any sanitizer report (the fuzz build does not recover from undefined behaviour) fails the
# target; its input lands in <build>/fuzz-artifacts. With a kept folder (the fourth argument) each target's new
# inputs stay in <kept>/<target> for a merge into the corpus; otherwise they are thrown away.
set -euo pipefail
build=$1 seconds=${2:-10} jobs=${3:-1} kept=${4:-}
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
  if [ -n "$kept" ]; then scratch="$kept/$name"; mkdir -p "$scratch"; else scratch=$(mktemp -d); fi
  local args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" "$scratch")
  [ -d "$corpus" ] && args+=("$corpus")
  if "$t" "${args[@]}" >"$results/$name.log" 2>&1; then touch "$results/$name.ok"; fi
  [ -n "$kept" ] || rm -rf "$scratch"
}

# A number from the log's final statistics, else from its last status line ("#N ... exec/s: M").
stat_of() {  # log stat status-field
  local value
  value=$(sed -n "s/^stat::$2: *//p" "$1" | tail -n 1)
  [ -n "$value" ] || value=$(grep -oE "$3[0-9]+" "$1" | tail -n 1 | grep -oE '[0-9]+$' || true)
  echo "${value:-0}"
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
printf 'fuzz: %-28s %12s %8s  %s\n' target executions exec/s verdict
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t") log="$results/$(basename "$t").log"
  runs=$(stat_of "$log" number_of_executed_units '^#')
  rate=$(stat_of "$log" average_exec_per_sec 'exec/s: ')
  if [ -e "$results/$name.ok" ]; then
    passed=$((passed + 1)); printf 'fuzz: %-28s %12s %8s  %s\n' "$name" "$runs" "$rate" ok
  else
    failed=$((failed + 1)); printf 'fuzz: %-28s %12s %8s  %s\n' "$name" "$runs" "$rate" FAILED; tail -n 40 "$log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
