#!/usr/bin/env bash
# How much the program costs while it sits on the main menu: processor time as a share of one
# core, and the bytes it writes to the terminal per second (the clock's updates).
# A measurement, not a test: it prints figures and fails only when it cannot measure.
#
# Usage: bench/idle_cpu.sh [SECONDS [PATH-TO-ZIMVEL]]
#   SECONDS defaults to 30, the binary to build/bin/zimvel. TERM for the program is
#   xterm-256color unless ZIMVEL_BENCH_TERM says otherwise.
set -uo pipefail
export LC_ALL=C.UTF-8
unset TMUX TMUX_PANE

seconds="${1:-30}"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${2:-$repo/build/bin/zimvel}"
term="${ZIMVEL_BENCH_TERM:-xterm-256color}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]] || [[ ! -x "$bin" ]]; then
  echo "usage: bench/idle_cpu.sh [SECONDS [PATH-TO-ZIMVEL]]  (no binary at $bin?)" >&2
  exit 2
fi
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"

work="$(mktemp -d "${TMPDIR:-/tmp}/zimvel-bench.XXXXXX")"
socket="zimvel-bench-$$"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir "$work/cwd"

tmux -L "$socket" -f /dev/null new-session -d -s bench -x 80 -y 25 -c "$work/cwd" \
  "env TERM=$term bash --norc --noprofile -c 'echo \$\$ > $work/pid; exec \"\$0\"' $(printf '%q' "$bin")"
tmux -L "$socket" pipe-pane -t bench -o "cat > $work/output"

# Waits up to 10 s for the command to succeed.
wait_until() {
  local i
  for ((i = 0; i < 100; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
menu_shown() { tmux -L "$socket" capture-pane -p -t bench | grep -q "Zimvel Software"; }

wait_until test -s "$work/pid" || { echo "the program did not start" >&2; exit 1; }
pid="$(<"$work/pid")"
if ! wait_until menu_shown; then
  echo "the main menu did not appear; the screen:" >&2
  tmux -L "$socket" capture-pane -p -t bench >&2
  exit 1
fi
sleep 1  # let the start-up drawing settle

# utime + stime in clock ticks (fields 14 and 15, counted after the parenthesised name).
cpu_ticks() {
  local stat fields
  stat="$(<"/proc/$pid/stat")"
  read -ra fields <<<"${stat##*) }"  # fields[0] is field 3, the state
  echo $((fields[11] + fields[12]))
}
# Nanoseconds on a processor, summed over the program's threads (finer than the ticks).
cpu_ns() {
  local total=0 task run
  for task in /proc/"$pid"/task/*/schedstat; do
    read -r run _ <"$task" 2>/dev/null && total=$((total + run))
  done
  echo "$total"
}
written() { sed -n 's/^wchar: //p' "/proc/$pid/io" 2>/dev/null; }
now_us() { local now="$EPOCHREALTIME"; echo $((10#${now/./})); }
output_bytes() { stat -c %s "$work/output" 2>/dev/null || echo 0; }

ns0="$(cpu_ns)" ticks0="$(cpu_ticks)" wchar0="$(written)" piped0="$(output_bytes)" t0="$(now_us)"
sleep "$seconds"
ns1="$(cpu_ns)" ticks1="$(cpu_ticks)" wchar1="$(written)" piped1="$(output_bytes)" t1="$(now_us)"
if [[ ! -e "/proc/$pid" ]]; then
  echo "the program ended during the measurement" >&2
  exit 1
fi

hz="$(getconf CLK_TCK)"
awk -v ticks=$((ticks1 - ticks0)) -v ns=$((ns1 - ns0)) -v hz="$hz" -v us=$((t1 - t0)) \
    -v wchar="${wchar0:+$((wchar1 - wchar0))}" -v piped=$((piped1 - piped0)) -v term="$term" '
  BEGIN {
    s = us / 1e6
    printf "idle on the main menu for %.1f s (TERM=%s)\n", s, term
    printf "processor: %.4f%% of one core (%.1f ms on a processor)\n", 100 * ns / 1e9 / s, ns / 1e6
    printf "processor by utime+stime: %.3f%% of one core (%d ticks of 1/%d s)\n", 100 * ticks / hz / s, ticks, hz
    if (wchar != "") printf "written by the program: %.1f bytes/s\n", wchar / s
    printf "reaching the terminal: %.1f bytes/s\n", piped / s
  }'
