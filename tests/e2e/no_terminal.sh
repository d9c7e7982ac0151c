#!/usr/bin/env bash
# Without a terminal it can draw on (input or output not a terminal, TERM unset or empty, a terminal
# type it cannot find or that cannot move the cursor) the program says why in one line on
# stderr, exits with status 2, and leaves the current directory and the terminal untouched.
# Usage: no_terminal.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

line_count() { awk 'END { print NR }' "$1"; }
dir_listing() { ls -A "$1"; }

check_refusal() {
  local what="$1" status="$2" stderr="$3" cwd="$4"
  check_eq "$what: exit status" 2 "$status"
  check_eq "$what: one line on stderr" 1 "$(line_count "$stderr")"
  check_match "$what: the line says something" '[[:alpha:]]' "$(head -n 1 "$stderr")"
  check_eq "$what: no file in the current directory" "" "$(dir_listing "$cwd")"
}

# Run straight from the test, input from /dev/null: TERM as given ("-" unsets it).
for term in xterm-256color -; do
  what="input from /dev/null, TERM=${term/#-/(unset)}"
  cwd="$E2E_WORK/direct.$term"
  mkdir -p "$cwd"
  env_term=(TERM="$term")
  [[ "$term" == "-" ]] && env_term=(-u TERM)
  (cd "$cwd" && env "${env_term[@]}" timeout 10 "$E2E_BIN" </dev/null \
    >"$E2E_WORK/out.$term" 2>"$E2E_WORK/err.$term")
  status=$?
  check_refusal "$what" "$status" "$E2E_WORK/err.$term" "$cwd"
  check_eq "$what: nothing on stdout" "" "$(cat "$E2E_WORK/out.$term")"
done

# Run in a real terminal, output to a file.
what="in a terminal, output to a file"
E2E_STDOUT_TO_FILE=1 e2e_start xterm-256color C.UTF-8
if e2e_wait_exit; then
  check_refusal "$what" "$E2E_STATUS" "$E2E_CTL/stderr" "$E2E_CWD"
  check_eq "$what: nothing written to the output" "" "$(cat "$E2E_CTL/stdout")"
  check_eq "$what: terminal modes untouched" "$(e2e_stty_before)" "$(e2e_stty_after)"
else
  check "$what: the program ends by itself" false
fi

# Run in a real terminal, with a TERM that does not describe it ("-" unsets it).
for term in - "" nonexistent-terminal-type dumb; do
  what="in a terminal, TERM=${term:-(empty)}"
  [[ "$term" == "-" ]] && what="in a terminal, TERM unset"
  e2e_start "$term" C.UTF-8
  if e2e_wait_exit; then
    check_refusal "$what" "$E2E_STATUS" "$E2E_CTL/stderr" "$E2E_CWD"
    check "$what: nothing drawn on the screen" e2e_screen_blank
    check_eq "$what: terminal modes untouched" "$(e2e_stty_before)" "$(e2e_stty_after)"
  else
    check "$what: the program ends by itself" false
  fi
done

e2e_finish
