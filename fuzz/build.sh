#!/usr/bin/env bash
# Builds the fuzzers (reader, passes, keys, commands) with clang and libFuzzer, AddressSanitizer and
# UBSan, in build-fuzz/ at the top of the repository, from the program's sources as they are.
# Usage: fuzz/build.sh           (prints the build's output only when it fails)
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$repo/build-fuzz"
mkdir -p "$out"
log="$out/build.log"
if [[ ! -f "$out/build.ninja" ]]; then
  if ! CXX=clang++ cmake -S "$repo/fuzz" -B "$out" -G Ninja >"$log" 2>&1; then
    cat "$log" >&2
    echo "fuzz/build.sh: configuring failed (is clang installed, with libclang-rt-14-dev?)" >&2
    exit 1
  fi
fi
if ! ninja -C "$out" ${ZIMVEL_JOBS:+-j "$ZIMVEL_JOBS"} >"$log" 2>&1; then
  cat "$log" >&2
  echo "fuzz/build.sh: building failed" >&2
  exit 1
fi
