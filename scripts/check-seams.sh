#!/usr/bin/env bash
# Checks that a build configured without the tests (the program's build) carries no test seam: no file of it
# was compiled with KESTRIN_TEST_SEAMS, and none of its libraries (nor the program, once it is built there)
# defines a seam's symbol (our names with "_seam_" or "_test_"; a library such as SameBoy has its own).
set -euo pipefail
build=$1
if grep -q 'KESTRIN_TEST_SEAMS' "$build/compile_commands.json"; then
  echo "seams: $build compiles with KESTRIN_TEST_SEAMS"
  exit 1
fi
shopt -s nullglob
files=("$build"/libkestrin_*.a "$build"/the-kestrin-project)
if [ ${#files[@]} -eq 0 ]; then echo "seams: nothing built in $build"; exit 1; fi
symbols=$(nm --defined-only --format=just-symbols "${files[@]}" | grep -Ev '(^$|:$)' | grep -E 'kestrin[A-Za-z0-9_]*(_seam_|_test_)' || true)
if [ -n "$symbols" ]; then
  echo "seams: test seams in $build:"
  echo "$symbols"
  exit 1
fi
echo "seams: none in ${#files[@]} files of $build"
