#!/usr/bin/env bash
# Termination signals never cut a change of the commands from the shell in half: SIGTERM,
# SIGINT and SIGHUP, each delivered by strace at the first write, the first fsync and the
# first rename that `add`, `import`, `edit` or `remove` makes (lib/commands.bash has the
# cases), wait until the change is whole and durable, and then end the command with status
# 128 + the signal: the data file is the new one with nothing left to put back, no scratch
# file or rollback record is left, and an edit's temporary file is gone. A signal that comes
# while the command is still taking its lock may end it before it changes anything, but the
# data file is then as it was (and an edit's text is kept).
# Usage: command_signals.sh PATH-TO-ZIMVEL
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
# shellcheck source=tests/faults/lib/cases.bash
source "$FAULTS_LIB/cases.bash"
# shellcheck source=tests/faults/lib/commands.bash
source "$FAULTS_LIB/commands.bash"
faults_init "${1-}"

signals=(TERM INT HUP)

# The calls of a change at which a signal must wait: the first of each that the run without
# injection made (the program's own calls, not an editor's).
during_calls() {
  awk 'NR == 1 { pid = $1 }
       $1 == pid && $2 ~ /^(pwrite64|write|fsync|rename|renameat|renameat2)\(/ {
         sub(/\(.*/, "", $2); if (!seen[$2]++) print $2 }' "$1"
}

# synced_after CALL: true when the program made the directory durable after the call the
# signal came at: the change was carried through to its end (a new file's name, a rename, a
# record removed) before the signal ended it. (A signal held by blocking it shows in the trace
# only when it is let through, at the end.)
synced_after() {
  local dir
  dir="$(cd "$E2E_CWD" && pwd -P)"
  awk -v call="$1(" -v dir="<$dir>)" '
    NR == 1 { pid = $1 }
    $1 == pid && index($2, call) == 1 { came = 1 }
    came && index($0, " fsync(") && index($0, dir) { found = 1 }
    END { exit !found }' "$FAULTS_TRACE"
}

check_leftovers() {
  commands_check_no_scratch "$1"
  check "$1: no rollback record is left" test ! -e "$E2E_CWD/.Zimvel.Txt.undo"
}

summary=()
for case_name in "${COMMAND_CASES[@]}"; do
  commands_setup "$case_name"
  commands_run "$case_name"
  check_eq "$case_name without injection: status 0" 0 "$E2E_STATUS"
  mapfile -t calls < <(during_calls "$FAULTS_TRACE")
  ((${#calls[@]} > 0)) || e2e_bail "$case_name: the trace shows no write"

  # ---- During the change: it completes, then the signal ends the command ------------------
  for sig in "${signals[@]}"; do
    for call in "${calls[@]}"; do
      name="$case_name, SIG$sig at the first $call"
      commands_run "$case_name" -e "inject=$call:signal=$sig:when=1"
      check "$name: strace delivered it" commands_fired
      check_eq "$name: status 128 + SIG$sig" "$((128 + $(kill -l "$sig")))" "$E2E_STATUS"
      cases_check_file "$name: the change is whole" "$case_name" new
      check "$name: the change is made durable first" synced_after "$call"
      check_leftovers "$name"
      commands_check_edit_text "$name" written
    done
  done

  # ---- While it takes the lock: the change whole, or the data file as it was --------------
  # The call after the signal is held up a moment (delay_exit), so that the program has heard
  # of the signal before it goes on: what it does then no longer depends on how soon it hears.
  for sig in TERM INT; do
    name="$case_name, SIG$sig at the lock"
    commands_run "$case_name" -e "inject=flock:signal=$sig:when=1" \
      -e "inject=newfstatat:delay_exit=300000:when=1"
    check "$name: strace delivered it" commands_fired
    check_eq "$name: status 128 + SIG$sig" "$((128 + $(kill -l "$sig")))" "$E2E_STATUS"
    cases_check_file "$name" "$case_name" either
    check "$name: no scratch file is left" test ! -e "$E2E_CWD/Memox.Bak"
    check "$name: no rollback record is left" test ! -e "$E2E_CWD/.Zimvel.Txt.undo"
    # Into a missing data file, a signal that ends the program before its change began may
    # leave the empty data file in the making (the screens' save leaves it too); the next
    # writer takes it over. Said here, not failed on.
    left=""
    [[ -e "$E2E_CWD/.Zimvel.Txt.new" ]] && left=", an empty .Zimvel.Txt.new left"
    if cmp -s "$E2E_CWD/Zimvel.Txt" "$E2E_WORK/$case_name.new"; then
      commands_check_edit_text "$name" written
      outcome=new
    else
      commands_check_edit_text "$name" kept
      outcome=old
    fi
    summary+=("$(printf '%-16s SIG%-4s at the lock: the data file %s%s' "$case_name" "$sig" \
      "$outcome" "$left")")
  done
  summary+=("$(printf '%-16s %s, each at %s: the data file new' "$case_name" "${signals[*]}" \
    "${calls[*]}")")
done

echo "# signals (case, signal, where, the data file after):"
printf '#   %s\n' "${summary[@]}"
e2e_finish
