#!/usr/bin/env bash
# Runs one scenario against the real program in a private tmux pane of 80x25 (xterm-256color,
# C.UTF-8), in an empty directory of its own, and checks what must hold afterwards.
# Usage: tests/scenarios/run.sh PATH-TO-ZIMVEL SCENARIO-DIR
#
# A scenario is a folder:
#
#   before   the data file Zimvel.Txt when the program starts, byte for byte (a folder is
#            copied as a folder); without it there is no data file.
#   env      optional, NAME=VALUE a line, added to the program's environment; {work} stands
#            for the run's private folder (outside the program's directory). ZIMVEL_PRINTER is
#            {work}/printer unless env says otherwise, so nothing ever goes to a real printer.
#   keys     what the user does, one step a line, once the main menu is up:
#              key NAME...        tmux key names: F1, S-F1, C-c, Enter, y ...
#              type TEXT          TEXT as typed, exactly (everything after "type ")
#              enter              the Enter key
#              wait ROW COL TEXT  until TEXT stands at ROW, COL (1-based)
#              wait-text TEXT     until TEXT is anywhere on the screen
#              wait-gone TEXT     until TEXT is nowhere on the screen
#              wait-printed BYTES until the printer's output ends with BYTES
#              sleep SECONDS      only where nothing on the screen tells that the time is up
#   expect   what must hold afterwards, checked in order:
#              row N COL TEXT     TEXT at row N, column COL
#              file-bytes BYTES   the data file holds exactly BYTES
#              no-file [NAME]     no data file (or no file NAME) in the program's directory
#              printer-bytes BYTES  the printer received exactly BYTES
#              status N           the program ends with status N
#              stderr TEXT        the program's standard error holds TEXT
#
# BYTES are written with printf's escapes (\r\n, \f, \\). In TEXT and BYTES, {date} is
# today's date as the program writes it ("December 21, 2024") and {N blanks} stands for N
# blanks. Every wait, and every check of the screen or a file, gives the program up to
# E2E_TIMEOUT seconds to get there; a wait that runs out ends the scenario with the screen
# shown. Blank lines and lines starting with # are skipped in keys, expect and env.
# shellcheck source=../e2e/lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib/tmux.bash"
e2e_init "${1-}"

scenario="${2-}"
if [[ -z "$scenario" || ! -f "$scenario/keys" || ! -f "$scenario/expect" ]]; then
  echo "usage: $0 PATH-TO-ZIMVEL SCENARIO-DIR (a folder with keys and expect; got '$scenario')" >&2
  exit 2
fi

today="$(LC_ALL=C date '+%B %d, %Y')"
printer="$E2E_WORK/printer"

# TEXT with {date}, {work} and {N blanks} filled in.
fill() {
  local text="${1//\{date\}/$today}" blanks
  text="${text//\{work\}/$E2E_WORK}"
  while [[ "$text" =~ \{([0-9]+)\ blanks\} ]]; do
    printf -v blanks '%*s' "${BASH_REMATCH[1]}" ""
    text="${text/"${BASH_REMATCH[0]}"/$blanks}"
  done
  printf '%s' "$text"
}

# BYTES (printf escapes) written to the file $2.
write_bytes() { printf '%b' "$(fill "$1")" >"$2"; }

# The lines of a scenario file that are steps: no blank lines, no comments.
steps_of() { grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#' "$1" || true; }

# Shows a file's bytes, or says it is missing.
show_bytes() {
  if [[ -e "$2" ]]; then
    echo "#   $1 holds:"
    od -c "$2" | sed 's/^/#     /'
  else
    echo "#   there is no $1"
  fi
}

_same_bytes() { [[ -f "$2" ]] && cmp -s "$1" "$2"; }

# check_bytes NAME BYTES FILE
check_bytes() {
  local expected="$E2E_WORK/expected"
  write_bytes "$2" "$expected"
  if e2e_poll "$E2E_TIMEOUT" _same_bytes "$expected" "$3"; then
    _e2e_pass "$1"
  else
    _e2e_fail "$1"
    echo "#   expected:"
    od -c "$expected" | sed 's/^/#     /'
    show_bytes "$(basename "$3")" "$3"
  fi
}

# ---- Start ---------------------------------------------------------------------------------

E2E_ENV=("ZIMVEL_PRINTER=$printer")
if [[ -f "$scenario/env" ]]; then
  while IFS= read -r assignment; do
    [[ "$assignment" == *=* ]] || e2e_bail "env: '$assignment' is no NAME=VALUE"
    E2E_ENV+=("$(fill "$assignment")")
  done < <(steps_of "$scenario/env")
fi

e2e_start xterm-256color C.UTF-8
e2e_wait_for 22 3 "F1 > View Memo" || e2e_bail "the main menu does not appear"
if [[ -e "$scenario/before" ]]; then
  cp -R "$scenario/before" "$E2E_CWD/Zimvel.Txt"
fi

# ---- Keys ----------------------------------------------------------------------------------

# Ends the scenario when a wait ran out: what follows it would act on the wrong screen.
must() {
  local name="$1"
  shift
  if "$@"; then
    _e2e_pass "$name"
  else
    _e2e_fail "$name"
    e2e_finish
  fi
}

_printed_ends_with() {
  local size
  size="$(stat -c %s "$1")"
  [[ -f "$printer" ]] && (($(stat -c %s "$printer") >= size)) &&
    cmp -s "$1" <(tail -c "$size" "$printer")
}

wait_printed() {
  write_bytes "$1" "$E2E_WORK/printed"
  e2e_poll "$E2E_TIMEOUT" _printed_ends_with "$E2E_WORK/printed" && return 0
  echo "# timed out waiting for the printer to receive '$1'"
  show_bytes "printer" "$printer"
  return 1
}

number=0
while IFS= read -r step; do
  number=$((number + 1))
  name="keys: $step"
  case "$step" in
    "key "*)
      read -ra names <<<"${step#key }"
      e2e_keys "${names[@]}" ;;
    "type "*) e2e_keys -l -- "${step#type }" ;;
    enter) e2e_keys Enter ;;
    "sleep "*) sleep "${step#sleep }" ;;
    "wait-text "*) must "$name" e2e_wait_text "$(fill "${step#wait-text }")" ;;
    "wait-gone "*) must "$name" e2e_wait_gone "$(fill "${step#wait-gone }")" ;;
    "wait-printed "*) must "$name" wait_printed "${step#wait-printed }" ;;
    *)
      if [[ "$step" =~ ^wait\ ([0-9]+)\ ([0-9]+)\ (.*)$ ]]; then
        must "$name" e2e_wait_for "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" \
          "$(fill "${BASH_REMATCH[3]}")"
      else
        e2e_bail "keys: unknown step '$step'"
      fi ;;
  esac
done < <(steps_of "$scenario/keys")

# ---- Expect --------------------------------------------------------------------------------

while IFS= read -r line; do
  name="expect: $line"
  case "$line" in
    file-bytes) check_bytes "$name" "" "$E2E_CWD/Zimvel.Txt" ;;
    "file-bytes "*) check_bytes "$name" "${line#file-bytes }" "$E2E_CWD/Zimvel.Txt" ;;
    "printer-bytes "*) check_bytes "$name" "${line#printer-bytes }" "$printer" ;;
    no-file) check "$name" e2e_poll "$E2E_TIMEOUT" test ! -e "$E2E_CWD/Zimvel.Txt" ;;
    "no-file "*) check "$name" e2e_poll "$E2E_TIMEOUT" test ! -e "$E2E_CWD/${line#no-file }" ;;
    "status "*)
      if e2e_wait_exit; then
        check_eq "$name" "${line#status }" "$E2E_STATUS"
      else
        _e2e_fail "$name"
      fi ;;
    "stderr "*)
      if grep -qF -- "$(fill "${line#stderr }")" "$E2E_CTL/stderr"; then
        _e2e_pass "$name"
      else
        _e2e_fail "$name"
        sed 's/^/#   stderr: /' "$E2E_CTL/stderr"
      fi ;;
    *)
      if [[ "$line" =~ ^row\ ([0-9]+)\ ([0-9]+)\ (.*)$ ]]; then
        check "$name" e2e_wait_for "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" \
          "$(fill "${BASH_REMATCH[3]}")"
      else
        e2e_bail "expect: unknown check '$line'"
      fi ;;
  esac
done < <(steps_of "$scenario/expect")

e2e_finish
