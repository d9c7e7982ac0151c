# shellcheck shell=bash
# shellcheck disable=SC2034  # the E2E_ variables are for the tests that source this
# Shared helpers for the end-to-end tests: run the real program in a private tmux server,
# read its screen, press keys, and collect how it ended.
#
#   source "$(dirname "$0")/lib/tmux.bash"
#   e2e_init "$1"                        # the zimvel binary; makes a scratch folder, sets traps
#   e2e_start xterm-256color C.UTF-8     # a fresh 80x25 pane running the program
#   e2e_wait_for 2 30 "Zimvel Software"  # row 2, column 30 (1-based)
#   e2e_keys F7; e2e_wait_exit; check_eq "F7 quits" 0 "$E2E_STATUS"
#   e2e_finish                           # prints the tally, exits non-zero on any failure
#
# Every run gets its own current directory (E2E_CWD, empty at the start) and its own control
# folder (E2E_CTL) outside it, so the program never sees the test's files and never touches a
# real data file.

# Tests read columns by character, so the shell itself must count UTF-8 characters.
export LC_ALL=C.UTF-8
unset TMUX TMUX_PANE

E2E_TIMEOUT="${E2E_TIMEOUT:-10}"  # seconds any single wait may take
E2E_PASSED=0
E2E_FAILED=0
E2E_RUNS=0

e2e_init() {
  local bin="${1-}"
  if [[ -z "$bin" || ! -x "$bin" ]]; then
    echo "usage: $0 PATH-TO-ZIMVEL (got '${bin}')" >&2
    exit 2
  fi
  E2E_BIN="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
  E2E_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zimvel-e2e.XXXXXX")"
  E2E_SOCKET="zimvel-e2e-$$"
  trap e2e_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCKET"
  [[ -n "${E2E_WORK-}" ]] && rm -rf "$E2E_WORK"
}

e2e_tmux() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

# e2e_start TERM LOCALE [COLUMNS ROWS] [-- ARGS...]
# Starts the program in a new window of the given size, with TERM and LC_ALL/LANG as given
# ("-" for TERM leaves it unset). With E2E_STDOUT_TO_FILE=1 the program's stdout goes to
# $E2E_CTL/stdout instead of the terminal. E2E_ENV, an array of NAME=VALUE, adds to the
# program's environment (E2E_ENV=("ZIMVEL_PRINTER=$E2E_WORK/printer.prn")). A shell in the
# pane records `stty -g` before and after, the program's pid and its exit status; the pane then
# stays open so its screen can be read.
e2e_start() {
  local term="$1" locale="$2" columns=80 rows=25
  shift 2
  if (($# >= 2)) && [[ "$1" != "--" ]]; then
    columns="$1" rows="$2"
    shift 2
  fi
  [[ "${1-}" == "--" ]] && shift
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_SESSION="run$E2E_RUNS"
  E2E_CWD="$E2E_WORK/cwd.$E2E_RUNS"
  E2E_CTL="$E2E_WORK/ctl.$E2E_RUNS"
  E2E_TERM="$term"
  E2E_STATUS=""
  mkdir -p "$E2E_CWD" "$E2E_CTL"

  local args="" arg
  for arg in "$@"; do args+=" $(printf '%q' "$arg")"; done
  local env_term stdout=""
  [[ "${E2E_STDOUT_TO_FILE:-0}" == 1 ]] && stdout=" > $(printf '%q' "$E2E_CTL/stdout")"
  if [[ "$term" == "-" ]]; then env_term="-u TERM"; else env_term="TERM=$(printf '%q' "$term")"; fi
  local exports="" assignment
  for assignment in ${E2E_ENV+"${E2E_ENV[@]}"}; do
    exports+="export ${assignment%%=*}=$(printf '%q' "${assignment#*=}")"$'\n'
  done
  # The pane's shell; the program's stderr goes to a file so the screen shows only the
  # program's own drawing.
  cat >"$E2E_CTL/pane.sh" <<EOF
cd $(printf '%q' "$E2E_CWD") || exit 1
${exports}stty -g > $(printf '%q' "$E2E_CTL/before")
bash -c 'echo \$\$ > $(printf '%q' "$E2E_CTL/pid"); exec "\$@"' zimvel $(printf '%q' "$E2E_BIN")$args \
  2> $(printf '%q' "$E2E_CTL/stderr")$stdout
echo \$? > $(printf '%q' "$E2E_CTL/status.new")
stty -g > $(printf '%q' "$E2E_CTL/after")
mv $(printf '%q' "$E2E_CTL/status.new") $(printf '%q' "$E2E_CTL/status")
exec sleep 100000
EOF
  # shellcheck disable=SC2086  # env_term is one or two words on purpose
  e2e_tmux new-session -d -s "$E2E_SESSION" -x "$columns" -y "$rows" \
    "env $env_term LANG=$locale LC_ALL=$locale bash --norc --noprofile $(printf '%q' "$E2E_CTL/pane.sh")"
  # Keep the window at the size asked for, whatever clients come and go.
  e2e_tmux set-option -t "$E2E_SESSION" -w window-size manual >/dev/null 2>&1
  local size
  size="$(e2e_pane_value pane_width)x$(e2e_pane_value pane_height)"
  [[ "$size" == "${columns}x$rows" ]] || e2e_bail "the pane is ${columns}x$rows (it is $size)"
  e2e_wait_file "$E2E_CTL/pid" || e2e_bail "the program did not start"
  E2E_PID="$(<"$E2E_CTL/pid")"
}

# The whole screen of the current run, one line per row (trailing blanks kept).
e2e_screen() { e2e_tmux capture-pane -p -N -t "$E2E_SESSION"; }

# Row N (1-based) of the screen.
e2e_row() { e2e_screen | sed -n "${1}p"; }

# e2e_text_at ROW COLUMN LENGTH: the text on screen at that place.
e2e_text_at() {
  local line
  line="$(e2e_row "$1")"
  printf '%s' "${line:$(($2 - 1)):$3}"
}

# A pane format value, e.g. e2e_pane_value cursor_flag.
e2e_pane_value() { e2e_tmux display-message -p -t "$E2E_SESSION" "#{$1}"; }

e2e_dump_screen() {
  echo "---- screen of ${E2E_SESSION-?} (TERM=${E2E_TERM-?}) ----"
  e2e_screen | sed 's/^/| /'
  echo "----"
  if [[ -s "${E2E_CTL-}/stderr" ]]; then
    echo "---- stderr ----"
    sed 's/^/| /' "$E2E_CTL/stderr"
    echo "----"
  fi
}

# Microseconds since the epoch.
e2e_now_us() { local now="$EPOCHREALTIME"; echo $((10#${now/./})); }

# e2e_poll SECONDS COMMAND...: runs the command every 0.1 s until it succeeds (returns 0) or
# the whole number of SECONDS is up (returns 1); the command always runs at least once.
e2e_poll() {
  local deadline=$(($(e2e_now_us) + $1 * 1000000))
  shift
  while :; do
    "$@" && return 0
    (($(e2e_now_us) >= deadline)) && return 1
    sleep 0.1
  done
}

e2e_wait_file() { e2e_poll "${2:-$E2E_TIMEOUT}" test -e "$1"; }

_e2e_text_is_at() { [[ "$(e2e_text_at "$1" "$2" "${#3}")" == "$3" ]]; }
_e2e_screen_has() { e2e_screen | grep -qF -- "$1"; }
_e2e_screen_lacks() { ! e2e_screen | grep -qF -- "$1"; }

# e2e_wait_for ROW COLUMN TEXT [SECONDS]: waits until TEXT stands at ROW, COLUMN.
# On a timeout it prints the screen and returns 1.
e2e_wait_for() {
  e2e_poll "${4:-$E2E_TIMEOUT}" _e2e_text_is_at "$1" "$2" "$3" && return 0
  echo "# timed out waiting for '$3' at row $1, column $2"
  e2e_dump_screen
  return 1
}

# e2e_wait_text TEXT [SECONDS]: waits until TEXT is anywhere on the screen.
e2e_wait_text() {
  e2e_poll "${2:-$E2E_TIMEOUT}" _e2e_screen_has "$1" && return 0
  echo "# timed out waiting for '$1' on the screen"
  e2e_dump_screen
  return 1
}

# e2e_wait_gone TEXT [SECONDS]: waits until TEXT is nowhere on the screen.
e2e_wait_gone() {
  e2e_poll "${2:-$E2E_TIMEOUT}" _e2e_screen_lacks "$1" && return 0
  echo "# timed out waiting for '$1' to leave the screen"
  e2e_dump_screen
  return 1
}

# e2e_keys KEY...: tmux key names (F7, S-F7, C-F7, M-F7, a, Enter ...).
e2e_keys() { e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }

# e2e_term_key CAPABILITY: sends the bytes the terminfo entry of the run's TERM lists for a
# key (kf1, kf7, kf17 ...), as that kind of terminal would send them.
e2e_term_key() {
  local seq hex
  seq="$(tput -T "$E2E_TERM" "$1")" || e2e_bail "TERM=$E2E_TERM has no $1"
  hex="$(printf '%s' "$seq" | od -An -tx1 -v)"
  # shellcheck disable=SC2086  # one argument per byte
  e2e_tmux send-keys -t "$E2E_SESSION" -H $hex
}

# Waits for the program to end; sets E2E_STATUS. Returns 1 (with the screen) on a timeout.
e2e_wait_exit() {
  if e2e_wait_file "$E2E_CTL/status" "${1:-$E2E_TIMEOUT}"; then
    E2E_STATUS="$(<"$E2E_CTL/status")"
    return 0
  fi
  E2E_STATUS="(still running)"
  echo "# timed out waiting for the program to end"
  e2e_dump_screen
  return 1
}

# e2e_quit NAME: F7, then the program must end with status 0 (checked as NAME).
e2e_quit() {
  e2e_keys F7
  if e2e_wait_exit; then
    check_eq "$1" 0 "$E2E_STATUS"
  else
    check "the program ends" false
  fi
}

# The terminal modes before the program started and after it ended.
e2e_stty_before() { cat "$E2E_CTL/before" 2>/dev/null; }
e2e_stty_after() { cat "$E2E_CTL/after" 2>/dev/null; }

# True when the screen shows nothing but blanks.
e2e_screen_blank() { [[ -z "$(e2e_screen | tr -d ' \n')" ]]; }

# ---- Checks -------------------------------------------------------------------------------

# With ZIMVEL_PROGRESS_DIR set (scripts/test sets it), the tally so far is kept in a file there
# named as ctest names the test (faults.kill_points), so that the test command can say how far
# a long script has got while ctest holds back its output.
E2E_NAME="$(basename "$(dirname "$0")").$(basename "$0" .sh)"
_e2e_progress() {
  [[ -n "${ZIMVEL_PROGRESS_DIR-}" ]] || return 0
  echo "$E2E_PASSED passed, $E2E_FAILED failed" >"$ZIMVEL_PROGRESS_DIR/$E2E_NAME" 2>/dev/null
}
_e2e_pass() { E2E_PASSED=$((E2E_PASSED + 1)); echo "ok - $1"; _e2e_progress; }
_e2e_fail() { E2E_FAILED=$((E2E_FAILED + 1)); echo "FAIL - $1"; _e2e_progress; }

# check NAME COMMAND...: passes when the command succeeds.
check() {
  local name="$1"
  shift
  if "$@"; then _e2e_pass "$name"; else _e2e_fail "$name"; fi
}

# check_eq NAME EXPECTED ACTUAL
check_eq() {
  if [[ "$2" == "$3" ]]; then
    _e2e_pass "$1"
  else
    _e2e_fail "$1"
    echo "#   expected: '$2'"
    echo "#   actual:   '$3'"
  fi
}

# check_match NAME EXTENDED-REGEX ACTUAL
check_match() {
  if [[ "$3" =~ $2 ]]; then
    _e2e_pass "$1"
  else
    _e2e_fail "$1"
    echo "#   expected to match: $2"
    echo "#   actual: '$3'"
  fi
}

# Stops the test at once: for a broken precondition, not for an ordinary failed check.
e2e_bail() {
  _e2e_fail "$1"
  [[ -n "${E2E_SESSION-}" ]] && e2e_dump_screen
  e2e_finish
}

e2e_finish() {
  echo "$E2E_PASSED passed, $E2E_FAILED failed"
  ((E2E_FAILED == 0 && E2E_PASSED > 0)) && exit 0
  exit 1
}

# Every byte a line of the data file can hold (not NUL, Ctrl-Z or the line ends), in order.
e2e_line_bytes() {
  for ((b = 1; b < 256; b++)); do
    # shellcheck disable=SC2059  # the byte is written as a printf escape
    ((b == 10 || b == 13 || b == 26)) || printf "\\$(printf '%03o' "$b")"
  done
}
