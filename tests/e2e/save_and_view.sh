#!/usr/bin/env bash
# The whole road with the real program: create a memo and save it, list it with F1, open it,
# and go back to the main menu with F3.
# Usage: save_and_view.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

type_line() {
  e2e_keys -l "$1"
  e2e_keys Enter
}

e2e_start xterm-256color C.UTF-8
e2e_wait_for 2 30 "Zimvel Software" || e2e_bail "the main menu does not appear"

e2e_keys F3
check "F3 opens memo entry" e2e_wait_for 7 3 "Enter Memo Title:"
type_line "Shopping"
check "line 1 is asked for" e2e_wait_for 8 1 "    1 >"
type_line "Milk"
type_line "  Bread"
type_line "**"
check "the composing bar appears" e2e_wait_for 22 4 "F2 > Edit Memo"
e2e_keys F4
check "the save names the data file" e2e_wait_for 22 12 "{{ Data Saved In File [ Zimvel.Txt ]  }}"
check "the data file holds the memo" \
  cmp -s "$E2E_CWD/Zimvel.Txt" <(printf 'Shopping\r\nMilk\r\n  Bread\r\n**\r\n')
check "the main menu comes back" e2e_wait_for 22 3 "F1 > View Memo" 8

e2e_keys F1
check "F1 lists the memo" e2e_wait_for 4 1 "    1 > Shopping"
check "and asks for a reference" e2e_wait_for 22 2 "Enter A Left Reference #: "
type_line "1"
check "the memo's title" e2e_wait_for 5 3 "Shopping"
check "its lines one by one" e2e_wait_for 8 1 "  Bread" 5
check "then the memo bar" e2e_wait_for 22 6 "F3 > Exit" 5
e2e_keys F3
check "F3 goes back to the main menu" e2e_wait_for 22 3 "F1 > View Memo"
e2e_quit "F7 quits"

e2e_finish
