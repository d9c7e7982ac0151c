#!/usr/bin/env bash
# A data file that another program added a line to, as `printf 'x\n' >>` does (no CR, no end
# line): the memo saved after it is listed last under its own title, and the line added by
# hand is kept as a memo of its own.
# Usage: save_after_hand_edit.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

type_line() {
  e2e_keys -l "$1"
  e2e_keys Enter
}

e2e_start xterm-256color C.UTF-8
e2e_wait_for 2 30 "Zimvel Software" || e2e_bail "the main menu does not appear"
printf 'Shopping\r\nMilk\r\n**\r\n' >"$E2E_CWD/Zimvel.Txt"
printf 'x\n' >>"$E2E_CWD/Zimvel.Txt"

e2e_keys F3
check "F3 opens memo entry" e2e_wait_for 7 3 "Enter Memo Title:"
type_line "New"
type_line "body"
type_line "**"
check "the composing bar appears" e2e_wait_for 22 4 "F2 > Edit Memo"
e2e_keys F4
check "the save names the data file" e2e_wait_for 22 12 "{{ Data Saved In File [ Zimvel.Txt ]  }}"
check "the added line is closed as a memo of its own, then the memo follows" \
  cmp -s "$E2E_CWD/Zimvel.Txt" \
  <(printf 'Shopping\r\nMilk\r\n**\r\nx\n \r\n**\r\nNew\r\nbody\r\n**\r\n')
check "the main menu comes back" e2e_wait_for 22 3 "F1 > View Memo" 8

e2e_keys F1
check "F1 lists the first memo" e2e_wait_for 4 1 "    1 > Shopping"
check "the line added by hand as memo 2" e2e_wait_for 5 1 "    2 > x"
check "the saved memo last, as memo 3" e2e_wait_text "    3 > New"
check "and asks for a reference" e2e_wait_text "Enter A Left Reference #: "
type_line "3"
check "memo 3 is the saved memo" e2e_wait_for 5 3 "New"
check "with its line" e2e_wait_for 7 1 "body" 5
check "then the memo bar" e2e_wait_for 22 6 "F3 > Exit" 5
e2e_keys F3
check "F3 goes back to the main menu" e2e_wait_for 22 3 "F1 > View Memo"
e2e_quit "F7 quits"

e2e_finish
