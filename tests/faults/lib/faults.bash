# shellcheck shell=bash
# shellcheck disable=SC2034  # the FAULTS_ variables are for the tests that source this
# Helpers for the fault tests: the end-to-end helpers (tests/e2e/lib/tmux.bash) plus runs of
# the real program under strace, whose injections (a signal, a kill, a refused call) land on
# the system calls that touch the data file, the scratch file or the program's directory.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
#   faults_init "$1"                                 # skips (77) where strace cannot trace
#   faults_start_traced -e inject=fsync:signal=TERM:when=1
#   faults_compose "Title" "line 1" "line 2"         # up to the composing bar
#   e2e_keys F4; e2e_wait_exit
#   faults_fired                                     # did the injection act?
# shellcheck source=tests/e2e/lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/lib/tmux.bash"

FAULTS_LIB="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

faults_init() {
  e2e_init "${1-}"
  FAULTS_PROGRAM="$E2E_BIN"
  if ! command -v strace >/dev/null 2>&1; then
    echo "# strace is not installed (scripts/setup.sh --test installs it): skipped"
    exit 77
  fi
  if ! strace -f -qq -o /dev/null true 2>/dev/null; then
    echo "# strace cannot trace here (ptrace is refused): skipped"
    exit 77
  fi
}

# faults_start_traced STRACE-OPTION...: a fresh pane running the program under strace with
# these options (tests/faults/lib/traced.sh selects the calls); the trace goes to
# $FAULTS_TRACE. E2E_PID is strace's pid, and the status is the program's: its own, or 128 + N
# when signal N killed it.
faults_start_traced() {
  FAULTS_TRACE="$E2E_WORK/trace.$((E2E_RUNS + 1))"
  E2E_BIN="$FAULTS_LIB/traced.sh"
  e2e_start xterm-256color C.UTF-8 -- "$FAULTS_TRACE" "$@" -- "$FAULTS_PROGRAM"
  E2E_BIN="$FAULTS_PROGRAM"
}

# faults_start [E2E-START-ARGS]: the program itself, in xterm-256color and C.UTF-8.
faults_start() { e2e_start xterm-256color C.UTF-8 "$@"; }

# faults_main_menu [SECONDS]: waits for the main menu; false (with the screen shown) when it
# does not come.
# shellcheck disable=SC2120  # the wait is seldom given
faults_main_menu() { e2e_wait_for 22 3 "F1 > View Memo" "${1:-$E2E_TIMEOUT}"; }

FAULTS_REPORT_END="Press any key to return to system"

_faults_ended() { [[ -e "$E2E_CTL/status" ]]; }
_faults_reporting() { _e2e_screen_has "$FAULTS_REPORT_END"; }
_faults_shown_or_ended() { _faults_ended || _faults_reporting || _e2e_text_is_at "$@"; }

# faults_await ROW COLUMN TEXT [SECONDS]: waits until TEXT stands at ROW, COLUMN (0), the
# program has ended (1, quietly: an injection may end it anywhere) or shows a failure report
# (3). On a timeout it shows the screen and returns 2.
faults_await() {
  if ! e2e_poll "${4:-$E2E_TIMEOUT}" _faults_shown_or_ended "$1" "$2" "$3"; then
    echo "# timed out waiting for '$3' at row $1, column $2"
    e2e_dump_screen
    return 2
  fi
  _faults_ended && return 1
  _e2e_text_is_at "$1" "$2" "$3" && return 0
  return 3
}

# The failure report's message: what stands before " in line No line number" on the screen.
faults_report_message() {
  e2e_screen | sed -n 's/^\(.*\) in line No line number in module ZIMVEL .*/\1/p' | tail -1
}

# faults_end: waits for the end of the program (sets E2E_STATUS); when it does not come, ends
# it (it is this run's own process) so that the next run starts afresh.
faults_end() {
  e2e_wait_exit "$@" && return 0
  kill -KILL "$E2E_PID" 2>/dev/null
  e2e_wait_file "$E2E_CTL/status" 5 && E2E_STATUS="(stuck, killed: $(<"$E2E_CTL/status"))"
  return 1
}

# True when the injection acted: strace marked a refused call, a signal went in, or the
# program was killed.
faults_fired() {
  grep -qE '\(INJECTED\)|^[0-9]+ +--- SIG|killed by SIG' "$FAULTS_TRACE" 2>/dev/null
}

# faults_compose TITLE LINE...: from the main menu, a memo typed up to the composing bar (its
# closing "**" is typed here).
faults_compose() {
  e2e_keys F3
  e2e_wait_for 7 3 "Enter Memo Title:" || return 1
  e2e_keys -l "$1"
  e2e_keys Enter
  shift
  local line
  for line in "$@" "**"; do
    e2e_keys -l "$line"
    e2e_keys Enter
  done
  e2e_wait_for 22 4 "F2 > Edit Memo"
}

_faults_memo_shown() {
  _e2e_text_is_at 22 58 "F9 > Remove Memo" || _e2e_screen_has "Touch Any Letter To Stop Scrolling"
}

# faults_open_memo N: from the main menu, memo N listed and opened, up to the memo bar. Home
# stops the listing and the scrolling of the body, and does nothing at an empty prompt or on
# the memo bar, where it may land instead.
faults_open_memo() {
  e2e_keys F1
  e2e_wait_for 4 1 "    1 > " || return 1
  e2e_keys Home
  e2e_wait_for 22 2 "Enter A Left Reference #: " || return 1
  e2e_keys -l "$1"
  e2e_keys Enter
  e2e_poll "$E2E_TIMEOUT" _faults_memo_shown && e2e_keys Home
  e2e_wait_for 22 58 "F9 > Remove Memo"
}

# A memo as the data file holds it: TITLE, the LINEs, "**", each ending CR LF.
faults_memo_bytes() {
  local line
  for line in "$@" "**"; do printf '%s\r\n' "$line"; done
}

# faults_read_by_commands DIR: what `list` and `export` print of the data file in DIR (they
# take no lock and change nothing), each followed by its status; what they say on stderr names
# DIR and is left out.
faults_read_by_commands() {
  local command
  for command in list export; do
    timeout -k 5 60 "${FAULTS_PROGRAM:-$E2E_BIN}" -C "$1" "$command" 2>/dev/null
    echo "(status $?)"
  done
}

# faults_same_file NAME FILE EXPECTED-FILE: FILE holds exactly the bytes of EXPECTED-FILE.
faults_same_file() {
  if cmp -s "$2" "$3"; then
    _e2e_pass "$1"
  else
    _e2e_fail "$1"
    echo "#   $(stat -c %s "$2" 2>/dev/null || echo no) bytes, expected $(stat -c %s "$3") bytes"
  fi
}

# True when the data file was replaced by the rewritten one (a rename onto it) before the
# refused call of the trace.
replaced_before_refusal() {
  awk '/ rename[a-z0-9]*\(.*Memox\.Bak.*Zimvel\.Txt.*= 0$/ { renamed = 1 }
       /\(INJECTED\)/ { exit !renamed }' "$FAULTS_TRACE"
}

# True when the append had removed its rollback record before the refused call of the trace:
# the memos were then whole and durable, and only the durability of that removal is left to
# refuse.
record_dropped_before_refusal() {
  awk '/ unlink[a-z]*\(.*\.Zimvel\.Txt\.undo.*= 0$/ { dropped = 1 }
       /\(INJECTED\)/ { exit !dropped }' "$FAULTS_TRACE"
}
