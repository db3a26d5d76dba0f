#!/usr/bin/env bash
# Two runs of scripts/deps.sh started together on an empty root (a scratch folder, never the shared prefix) must
# both end with the same complete prefix: the second waits on the prefix's lock and then finds it complete.
# SameBoy is left out (its tarball pointed at nothing) unless KESTRIN_RACE_SAMEBOY=1; the builds take
# KESTRIN_DEPS_JOBS jobs (4 unless told). Takes a few minutes: SDL3 and mGBA are built once.
# Usage: scripts/deps-race-test.sh [scratch-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=${1:-$(mktemp -d)}
root="$scratch/deps"
rm -rf "$root"
mkdir -p "$scratch"
tarball_env=()
[ "${KESTRIN_RACE_SAMEBOY:-0}" = 1 ] || tarball_env=(KESTRIN_SAMEBOY_TARBALL="$scratch/no-sameboy.tar.gz")

for run in 1 2; do
  env KESTRIN_DEPS="$root" KESTRIN_DEPS_JOBS="${KESTRIN_DEPS_JOBS:-4}" "${tarball_env[@]}" bash "$here/deps.sh" >"$scratch/run$run.out" 2>"$scratch/run$run.err" &
  pids[$run]=$!
done
failed=0
for run in 1 2; do
  if ! wait "${pids[$run]}"; then
    echo "deps race: run $run failed:"; tail -n 20 "$scratch/run$run.err"; failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

prefix=$(tail -n 1 "$scratch/run1.out")
if [ "$prefix" != "$(tail -n 1 "$scratch/run2.out")" ]; then echo "deps race: the runs name different prefixes"; exit 1; fi
builders=$(grep -l "building SDL3" "$scratch"/run*.err | wc -l)
for f in .complete lib/libmgba.a lib/libSDL3.so include/mgba/flags.h include/nanosvg.h; do
  if [ ! -e "$prefix/$f" ]; then echo "deps race: $prefix/$f is missing"; exit 1; fi
done
if [ "$builders" -ne 1 ]; then echo "deps race: $builders runs built the prefix (one should)"; exit 1; fi
echo "deps race: both runs ended with the complete prefix $prefix, built once"
