#!/usr/bin/env bash
# Termination signals never cut a change to the data file in half: SIGHUP, SIGTERM, SIGINT and
# SIGQUIT, each delivered by strace at a chosen system call of a save or of a removal's
# rewrite, wait until the change is whole and durable, and then end the program with status
# 128 + the signal and the terminal modes as they were. A signal that comes while the save is
# still taking its lock may end the program before the memo is written, but the data file is
# then as it was. A closed terminal ends the program promptly and without spinning, whether it
# idles on the main menu or waits for the key of a failure report.
# Usage: signals.sh PATH-TO-ZIMVEL
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
faults_init "${1-}"

signals=(HUP TERM INT QUIT)
signal_number() { kill -l "$1"; }

# check_ending NAME SIGNAL: the status is 128 + SIGNAL and the terminal modes are restored.
check_ending() {
  check_eq "$1: status 128 + SIG$2" "$((128 + $(signal_number "$2")))" "$E2E_STATUS"
  check_eq "$1: the terminal modes are restored" "$(e2e_stty_before)" "$(e2e_stty_after)"
}

# True when the program made the directory durable after the signal came: the change was
# carried through to its end (a new file's name, a rename) before the program ended.
synced_after_signal() {
  local dir
  dir="$(cd "$E2E_CWD" && pwd -P)"
  awk -v dir="<$dir>)" '
    / --- SIG/ { signalled = 1 }
    signalled && index($0, " fsync(") && index($0, dir) { found = 1 }
    END { exit !found }' "$FAULTS_TRACE"
}

# ---- During a save: the memo is written whole and made durable -----------------------------
memo="$E2E_WORK/memo"
faults_memo_bytes "Shopping" "Milk" "  Bread" >"$memo"
for sig in "${signals[@]}"; do
  for call in pwrite64 fsync; do
    name="SIG$sig at the save's first $call"
    faults_start_traced -e "inject=$call:signal=$sig:when=1"
    faults_main_menu || e2e_bail "$name: the main menu does not appear"
    faults_compose "Shopping" "Milk" "  Bread" || e2e_bail "$name: the memo cannot be typed"
    e2e_keys F4
    faults_end
    check "$name: strace delivered it" faults_fired
    check_ending "$name" "$sig"
    faults_same_file "$name: the data file holds the whole memo" "$E2E_CWD/Zimvel.Txt" "$memo"
    check "$name: the new file's name is made durable first" synced_after_signal
  done
done

# ---- Before the memo is written: saved whole, or the data file as it was ----------------
# A signal at the save's lock, or as it reads the end of the file for a Ctrl-Z to write over,
# comes before the memo is written: the program may end there, but only with the
# data file as it was (none, when there was none) or with the memo saved. The call after the
# signal is held up a moment (delay_exit), so that the program has heard of the signal before
# it goes on: what it does then no longer depends on how soon it hears.
kept="$E2E_WORK/kept"
faults_memo_bytes "Kept" "k1" >"$kept"
# before_save_case START: the data file before ($E2E_WORK/START.before, none for "missing")
# and after the save ($E2E_WORK/START.saved).
before_save_case() {
  rm -f "$E2E_WORK/$1.before"
  case "$1" in
    existing) cp "$kept" "$E2E_WORK/$1.before" ;;
    ctrl_z_tail) { cat "$kept"; printf '\032stale'; } >"$E2E_WORK/$1.before" ;;
  esac
  { [[ "$1" == missing ]] || cat "$kept"; faults_memo_bytes "Short" "s1"; } >"$E2E_WORK/$1.saved"
}
for point in "missing flock newfstatat" "existing flock newfstatat" \
  "ctrl_z_tail pread64 pwrite64"; do
  read -r start call held <<<"$point"
  name="SIGTERM at the save's $call ($start data file)"
  before_save_case "$start"
  faults_start_traced -e "inject=$call:signal=TERM:when=1" \
    -e "inject=$held:delay_exit=300000:when=1"
  faults_main_menu || e2e_bail "$name: the main menu does not appear"
  [[ -e "$E2E_WORK/$start.before" ]] && cp "$E2E_WORK/$start.before" "$E2E_CWD/Zimvel.Txt"
  faults_compose "Short" "s1" || e2e_bail "$name: the memo cannot be typed"
  e2e_keys F4
  faults_end
  check "$name: strace delivered it" faults_fired
  check_ending "$name" TERM
  # shellcheck disable=SC2016  # expanded by the inner shell
  check "$name: the data file as it was, or with the memo" \
    bash -c 'if [[ -e "$2" ]]; then cmp -s "$1" "$2"; else [[ ! -e "$1" ]]; fi || cmp -s "$1" "$3"' \
    _ "$E2E_CWD/Zimvel.Txt" "$E2E_WORK/$start.before" "$E2E_WORK/$start.saved"
done

# ---- During a removal's rewrite: the memo is gone and the rest is whole -------------------
# The first memo is removed; the long one after it (more than 64 KiB) makes the copy take more
# than one write, so a signal that came at the first would end a careless program between two.
long_memo="$E2E_WORK/long_memo"
{
  printf 'Long\r\n'
  for ((i = 1; i <= 270; i++)); do printf 'Line %03d %0245d\r\n' "$i" "$i"; done
  printf '**\r\n'
} >"$long_memo"
before="$E2E_WORK/before_removal"
{ faults_memo_bytes "Small" "s1"; cat "$long_memo"; } >"$before"
for sig in "${signals[@]}"; do
  for call in pwrite64 fsync renameat; do
    name="SIG$sig at the removal's first $call"
    faults_start_traced -e "inject=$call:signal=$sig:when=1"
    faults_main_menu || e2e_bail "$name: the main menu does not appear"
    cp "$before" "$E2E_CWD/Zimvel.Txt"
    faults_open_memo 1 || e2e_bail "$name: the memo cannot be opened"
    e2e_keys F9
    faults_end
    check "$name: strace delivered it" faults_fired
    check_ending "$name" "$sig"
    faults_same_file "$name: the data file holds the rest whole" "$E2E_CWD/Zimvel.Txt" "$long_memo"
    check "$name: the rename is made durable first" synced_after_signal
    check "$name: no scratch file is left" test ! -e "$E2E_CWD/Memox.Bak"
  done
done

# ---- A closed terminal ---------------------------------------------------------------------
# The program runs under tests/faults/lib/outlive.sh, which outlives the pane and writes the
# program's status and processor time. A program that spun or waited for a key would still be
# running when the wait below gives up.
# check_hangup_end NAME: the program ended by the hangup, promptly and nearly idle.
check_hangup_end() {
  local name="$1" ctl="$2"
  if e2e_wait_file "$ctl/status" 5; then
    check_eq "$name: status 128 + SIGHUP" "$((128 + $(signal_number HUP)))" "$(<"$ctl/status")"
    local real user system
    read -r real user system <"$ctl/times"
    echo "# $name: ${real}s in all, ${user}s user, ${system}s system"
    check "$name: it used little processor time" \
      awk -v u="$user" -v s="$system" 'BEGIN { exit !(u + s < 2) }'
  else
    check "$name: the program ends within 5 seconds" false
    kill -KILL "$(<"$ctl/pid")" 2>/dev/null
  fi
}

# start_outliving: a pane running the program under outlive.sh; sets OUTLIVE to its folder.
start_outliving() {
  OUTLIVE="$E2E_WORK/outlive.$((E2E_RUNS + 1))"
  mkdir -p "$OUTLIVE"
  E2E_BIN="$FAULTS_LIB/outlive.sh"
  faults_start -- "$OUTLIVE" "$FAULTS_PROGRAM"
  # shellcheck disable=SC2034  # read by the next e2e_start
  E2E_BIN="$FAULTS_PROGRAM"
  e2e_wait_file "$OUTLIVE/pid" || e2e_bail "the program did not start"
}

start_outliving
faults_main_menu || e2e_bail "the main menu does not appear"
sleep 1  # idle a little first: a spinning wait would show in the processor time
e2e_tmux kill-pane -t "$E2E_SESSION"
check_hangup_end "the pane closed on the main menu" "$OUTLIVE"

# A folder in the scratch file's place makes the removal fail.
start_outliving
faults_main_menu || e2e_bail "the main menu does not appear"
cp "$before" "$E2E_CWD/Zimvel.Txt"
mkdir "$E2E_CWD/Memox.Bak"
faults_open_memo 1 || e2e_bail "the memo cannot be opened"
e2e_keys F9
check "the failure report asks for a key" e2e_wait_text "Press any key to return to system"
sleep 1
e2e_tmux kill-server
check_hangup_end "the terminal closed at the failure report" "$OUTLIVE"
faults_same_file "the failed removal left the data file as it was" "$E2E_CWD/Zimvel.Txt" "$before"

e2e_finish
