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
export LC_ALL=C.UTF-8
unset TMUX TMUX_PANE

if (($# < 3)) || [[ ! -f "$1" ]] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bench/paint_cost.sh SKIP-WAITS-LIBRARY RUNS ZIMVEL..." >&2
  exit 2
fi
shim="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
runs="$2"
shift 2
binaries=()
for bin in "$@"; do
  [[ -x "$bin" ]] || {
    echo "no program at $bin" >&2
    exit 2
  }
  binaries+=("$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")")
done
set -- "${binaries[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/zimvel-paint.XXXXXX")"
socket="zimvel-paint-$$"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Memo 1 has 1,000 lines, memos 2 to 1,000 one line each.
mkdir "$work/cwd"
awk 'BEGIN {
  printf "The long memo\r\n"
  for (n = 1; n <= 1000; n++) printf "line %04d of the long memo, as long as a line of notes\r\n", n
  printf "**\r\n"
  for (n = 2; n <= 1000; n++) printf "Memo %d, a title of some length\r\nits line\r\n**\r\n", n
}' >"$work/cwd/Zimvel.Txt"

t() { tmux -L "$socket" -f /dev/null "$@"; }
shows() { t capture-pane -p -t bench 2>/dev/null | grep -qF -- "$1"; }
wait_for() {
  local i
  for ((i = 0; i < 600; i++)); do
    shows "$1" && return 0
    sleep 0.05
  done
  echo "\"$1\" did not appear; the screen:" >&2
  t capture-pane -p -t bench >&2
  return 1
}
# Nanoseconds on a processor, summed over the program's threads; bytes and calls written.
cpu_ns() {
  local total=0 task run
  for task in /proc/"$pid"/task/*/schedstat; do
    read -r run _ <"$task" 2>/dev/null && total=$((total + run))
  done
  echo "$total"
}
io() { sed -n "s/^$1: //p" "/proc/$pid/io"; }
mark() { echo "$(cpu_ns) $(io wchar) $(io syscw)"; }
# Prints "bytes writes ms" between two marks.
between() {
  local a b
  read -ra a <<<"$1"
  read -ra b <<<"$2"
  awk -v ns=$((b[0] - a[0])) -v bytes=$((b[1] - a[1])) -v calls=$((b[2] - a[2])) \
    'BEGIN { printf "%d %d %.2f\n", bytes, calls, ns / 1e6 }'
}

# One run of one binary: prints "list BYTES WRITES MS" and "memo BYTES WRITES MS".
measure() {
  local bin="$1" before after i
  t new-session -d -s bench -x 80 -y 25 -c "$work/cwd" \
    "env TERM=xterm-256color LD_PRELOAD=$(printf '%q' "$shim") bash --norc --noprofile -c 'echo \$\$ > $work/pid; exec \"\$0\"' $(printf '%q' "$bin")"
  for ((i = 0; i < 100; i++)); do
    [[ -s "$work/pid" ]] && break
    sleep 0.05
  done
  pid="$(<"$work/pid")"
  wait_for "F7 > Quit" || return 1
  sleep 0.3
  before="$(mark)"
  t send-keys -t bench F1
  wait_for "Enter A Left Reference #:" || return 1
  sleep 0.3
  after="$(mark)"
  echo "list $(between "$before" "$after")"
  before="$after"
  t send-keys -t bench 1 Enter
  wait_for "F9 > Remove Memo" || return 1
  sleep 0.3
  after="$(mark)"
  echo "memo $(between "$before" "$after")"
  t kill-server >/dev/null 2>&1
  rm -f "$work/pid"
  sleep 0.2
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for ((run = 1; run <= runs; run++)); do
  for ((b = 1; b <= $#; b++)); do
    measure "${!b}" | sed "s/^/$b /" >>"$work/figures" || exit 1
  done
done

printf '%-44s %-5s %12s %8s %10s\n' binary "" "bytes" writes "cpu ms"
for ((b = 1; b <= $#; b++)); do
  for what in list memo; do
    printf '%-44s %-5s' "${!b}" "$what"
    for field in 3 4 5; do
      printf ' %*s' $((field == 3 ? 12 : field == 4 ? 8 : 10)) \
        "$(awk -v b="$b" -v w="$what" -v f="$field" '$1 == b && $2 == w { print $f }' "$work/figures" | median)"
    done
    echo
  done
done
