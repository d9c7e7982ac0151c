#!/usr/bin/env bash
# Crash check of the memo removal: the real program removes memo 1 of a data file of about
# 50 MB and is killed with SIGKILL at a random moment of the rewrite, again and again. After
# every kill the data file must be byte for byte either the old file or the expected new one.
# A long-running check, not part of the normal test run: it prints its figures and exits
# non-zero when any kill left a bad data file (or it could not drive the program).
#
# Usage: bench/removal_crash.sh [KILLS [PATH-TO-ZIMVEL]]
#   KILLS defaults to 60, the binary to build/bin/zimvel. The files go under $TMPDIR (or
#   /tmp): point TMPDIR at a real disk to include its syncs in the timing.
set -uo pipefail

kills="${1:-60}"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${2:-$repo/build/bin/zimvel}"
if ! [[ "$kills" =~ ^[1-9][0-9]*$ ]] || [[ ! -x "$bin" ]]; then
  echo "usage: bench/removal_crash.sh [KILLS [PATH-TO-ZIMVEL]]  (no binary at $bin?)" >&2
  exit 2
fi
# shellcheck source=../tests/e2e/lib/tmux.bash
source "$repo/tests/e2e/lib/tmux.bash"
e2e_init "$bin"
# shellcheck disable=SC2034  # read by the helpers
E2E_TIMEOUT=20

# Memo 1 and memo 2 each about 25 MB of numbered lines, memo 3 small: removing memo 1 reads
# the whole file and writes half of it.
lines=250000
memo() {  # memo TITLE TAG: TAG names the memo's body lines
  LC_ALL=C awk -v title="$1" -v tag="$2" -v n="$lines" 'BEGIN {
    pad = sprintf("%88s", ""); gsub(/ /, "x", pad)
    printf "%s\r\n", title
    for (i = 1; i <= n; i++) printf "%s %07d %s\r\n", tag, i, pad
    printf "**\r\n"
  }'
}
old="$E2E_WORK/old.txt"
new="$E2E_WORK/new.txt"
{ memo First first; memo Second second; printf 'Third\r\n  **\r\n**\r\n'; } >"$old"
{ memo Second second; printf 'Third\r\n  **\r\n**\r\n'; } >"$new"
old_size=$(stat -c %s "$old")
new_size=$(stat -c %s "$new")
echo "data file: $old_size bytes; after removing memo 1: $new_size bytes"

fail_setup() {
  echo "could not drive the program: $1" >&2
  exit 1
}

# Starts the program on a fresh copy of the old file and brings it to the bar of memo 1.
open_memo_one() {
  e2e_start xterm-256color C.UTF-8
  cp "$old" "$E2E_CWD/Zimvel.Txt"
  e2e_wait_for 2 30 "Zimvel Software" >/dev/null || fail_setup "no main menu"
  e2e_keys F1
  e2e_wait_for 4 1 "    1 > First" >/dev/null || fail_setup "no memo list"
  e2e_keys Space  # stops the listing
  e2e_wait_for 22 2 "Enter A Left Reference #: " >/dev/null || fail_setup "no prompt"
  e2e_keys 1 Enter
  e2e_wait_for 5 3 "First" >/dev/null || fail_setup "no memo screen"
  e2e_keys Space  # stops the body
  e2e_wait_for 22 58 "F9 > Remove Memo" >/dev/null || fail_setup "no memo bar"
}

end_run() {
  e2e_tmux kill-session -t "$E2E_SESSION" >/dev/null 2>&1
  rm -rf "$E2E_CWD"
}

# How long a whole removal takes, from the press of F9 to the new file in place.
open_memo_one
inode=$(stat -c %i "$E2E_CWD/Zimvel.Txt")
start=$(e2e_now_us)
e2e_keys F9
while [[ "$(stat -c %i "$E2E_CWD/Zimvel.Txt" 2>/dev/null)" == "$inode" ]]; do
  (($(e2e_now_us) - start > 60000000)) && fail_setup "the removal did not finish"
done
removal_us=$(($(e2e_now_us) - start))
cmp -s "$E2E_CWD/Zimvel.Txt" "$new" || fail_setup "the calibration run left a wrong file"
end_run
# Kills spread evenly over the removal and a little past it.
window_us=$((removal_us * 5 / 4))
echo "one removal takes $((removal_us / 1000)) ms; kills land within $((window_us / 1000)) ms of F9"

before=0 copying=0 syncing=0 after=0 bad=0
for ((k = 1; k <= kills; k++)); do
  open_memo_one
  delay_us=$(((RANDOM * 32768 + RANDOM) % window_us))
  e2e_keys F9
  sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
  kill -KILL "$E2E_PID"
  e2e_wait_exit >/dev/null || fail_setup "the program did not die"

  data="$E2E_CWD/Zimvel.Txt" scratch="$E2E_CWD/Memox.Bak"
  if cmp -s "$data" "$new"; then
    after=$((after + 1))
    state="new file"
  elif cmp -s "$data" "$old"; then
    if [[ -e "$scratch" ]]; then
      if (($(stat -c %s "$scratch") < new_size)); then
        copying=$((copying + 1)) state="old file, killed during the copy"
      else
        syncing=$((syncing + 1)) state="old file, killed after the copy"
      fi
    else
      before=$((before + 1)) state="old file, killed before the copy"
    fi
  else
    bad=$((bad + 1))
    state="BAD: $(stat -c %s "$data" 2>/dev/null || echo no) data file"
  fi
  printf 'kill %3d after %4d ms: %s\n' "$k" $((delay_us / 1000)) "$state"
  end_run
done

echo "kills: $kills; before the copy: $before; during the copy: $copying;" \
  "after the copy, before the rename: $syncing; after the rename: $after; bad data files: $bad"
((bad == 0))
