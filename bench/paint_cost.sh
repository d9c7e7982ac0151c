#!/usr/bin/env bash
# What painting costs on the paced screens: the bytes the program writes to the terminal, its
# write calls and its processor time for the memo list of 1,000 titles (F1 until the prompt)
# and for a memo of 1,000 lines (the number typed until its bar is drawn), its pauses passed at
# once (bench/skip_waits.cpp) so that only the work between them is left. Each binary given is
# measured in turn, RUNS times, in one run, on the same data file; medians are printed.
# A measurement, not a test: it prints figures and fails only when it cannot measure.
#
# Usage: bench/paint_cost.sh SKIP-WAITS-LIBRARY RUNS ZIMVEL...
#   e.g. bench/paint_cost.sh build/bin/libzimvel_skip_waits.so 5 /tmp/old/zimvel build/bin/zimvel
set -uo pipefail

if (($# < 3)) || [[ ! -f "$1" ]] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bench/paint_cost.sh SKIP-WAITS-LIBRARY RUNS ZIMVEL..." >&2
  exit 2
fi
shim="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
runs="$2"
shift 2
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=../tests/e2e/lib/tmux.bash
source "$repo/tests/e2e/lib/tmux.bash"
e2e_init "$1"
binaries=()
for bin in "$@"; do
  if [[ ! -x "$bin" ]]; then
    echo "bench/paint_cost.sh: no program at $bin" >&2
    exit 2
  fi
  binaries+=("$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")")
done
# shellcheck disable=SC2034  # read by the helpers
E2E_ENV=("LD_PRELOAD=$shim") E2E_TIMEOUT=30

# Memo 1 has 1,000 lines, memos 2 to 1,000 one line each.
awk 'BEGIN {
  printf "The long memo\r\n"
  for (n = 1; n <= 1000; n++) printf "line %04d of the long memo, as long as a line of notes\r\n", n
  printf "**\r\n"
  for (n = 2; n <= 1000; n++) printf "Memo %d, a title of some length\r\nits line\r\n**\r\n", n
}' >"$E2E_WORK/Zimvel.Txt"

# Nanoseconds on a processor summed over the program's threads, then bytes and write calls.
mark() {
  local total=0 task run
  for task in /proc/"$E2E_PID"/task/*/schedstat; do
    read -r run _ <"$task" 2>/dev/null && total=$((total + run))
  done
  echo "$total $(sed -n 's/^wchar: //p' "/proc/$E2E_PID/io") $(sed -n 's/^syscw: //p' "/proc/$E2E_PID/io")"
}
# "BYTES WRITES MS" between two marks.
between() {
  local a b
  read -ra a <<<"$1"
  read -ra b <<<"$2"
  awk -v ns=$((b[0] - a[0])) -v bytes=$((b[1] - a[1])) -v calls=$((b[2] - a[2])) \
    'BEGIN { printf "%d %d %.2f\n", bytes, calls, ns / 1e6 }'
}

# One run of E2E_BIN: prints "list BYTES WRITES MS" and "memo BYTES WRITES MS".
measure() {
  local before after
  e2e_start xterm-256color C.UTF-8
  e2e_wait_text "F7 > Quit" >&2 || return 1
  ln "$E2E_WORK/Zimvel.Txt" "$E2E_CWD/Zimvel.Txt"
  sleep 0.3
  before="$(mark)"
  e2e_keys F1
  e2e_wait_text "Enter A Left Reference #:" >&2 || return 1
  sleep 0.3  # what is drawn is written out by now
  after="$(mark)"
  echo "list $(between "$before" "$after")"
  before="$after"
  e2e_keys 1 Enter
  e2e_wait_text "F9 > Remove Memo" >&2 || return 1
  sleep 0.3
  after="$(mark)"
  echo "memo $(between "$before" "$after")"
  e2e_tmux kill-session -t "$E2E_SESSION"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for ((run = 1; run <= runs; run++)); do
  for b in "${!binaries[@]}"; do
    # shellcheck disable=SC2034  # read by e2e_start
    E2E_BIN="${binaries[b]}"
    measure >"$E2E_WORK/run" || exit 1  # here, not in a pipe: e2e_start counts the runs
    sed "s/^/$b /" "$E2E_WORK/run" >>"$E2E_WORK/figures"
  done
done

printf '%-44s %-5s %12s %8s %10s\n' binary "" bytes writes "cpu ms"
for b in "${!binaries[@]}"; do
  for what in list memo; do
    printf '%-44s %-5s' "${binaries[b]}" "$what"
    for field in 3 4 5; do
      printf ' %*s' $((field == 3 ? 12 : field == 4 ? 8 : 10)) \
        "$(awk -v b="$b" -v w="$what" -v f="$field" '$1 == b && $2 == w { print $f }' \
          "$E2E_WORK/figures" | median)"
    done
    echo
  done
done
