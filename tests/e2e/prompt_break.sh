#!/usr/bin/env bash
# Ctrl+C at a prompt breaks off: "*Break*" after the text typed so far, the request for a key,
# and after that key the program ends with status 0 and the terminal as it was.
# Usage: prompt_break.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

e2e_start xterm-256color C.UTF-8
e2e_wait_for 2 30 "Zimvel Software" || e2e_bail "the main menu does not appear"
e2e_keys F3
check "F3 opens memo entry" e2e_wait_for 7 3 "Enter Memo Title:"
e2e_keys -l "Half a ti"
check "the title is echoed from column 21" e2e_wait_for 7 21 "Half a ti"
e2e_keys C-c
check "*Break* follows the text" e2e_wait_for 7 30 "*Break*"
check "then a request for a key" e2e_wait_text "Press any key to return to system"
check "the program waits for that key" bash -c "sleep 1; test ! -e \"$E2E_CTL/status\""
e2e_keys x
if e2e_wait_exit; then
  check_eq "exit status after a break" 0 "$E2E_STATUS"
  check_eq "terminal modes are restored" "$(e2e_stty_before)" "$(e2e_stty_after)"
else
  check "the program ends after the key" false
fi
check "no data file was written" test ! -e "$E2E_CWD/Zimvel.Txt"

e2e_finish
