#!/usr/bin/env bash
# Removing a memo with the real program: memo 2 of 3 is opened and removed with F9, the data
# file then holds memos 1 and 3 byte for byte, no scratch file is left, and the list numbers
# the remaining memos afresh.
# Usage: remove_memo.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

alpha='Alpha\r\na1\r\n**\r\n'
beta='Beta\r\nb1\r\n  **\r\nb3\r\n**\r\n'
gamma='Gamma\r\n**\r\n'

e2e_start xterm-256color C.UTF-8
e2e_wait_for 2 30 "Zimvel Software" || e2e_bail "the main menu does not appear"
printf '%b' "$alpha$beta$gamma" >"$E2E_CWD/Zimvel.Txt"
chmod 640 "$E2E_CWD/Zimvel.Txt"

e2e_keys F1
check "the list shows the third memo" e2e_wait_for 6 1 "    3 > Gamma" 8
check "and asks for a reference" e2e_wait_for 22 2 "Enter A Left Reference #: "
e2e_keys 2 Enter
check "the memo bar comes" e2e_wait_for 22 58 "F9 > Remove Memo" 8
e2e_keys F9
check "the removal is reported by title" e2e_wait_for 10 8 "Memo { Beta } Removed!"
check "the data file holds memos 1 and 3" \
  cmp -s "$E2E_CWD/Zimvel.Txt" <(printf '%b' "$alpha$gamma")
check "no scratch file is left" test ! -e "$E2E_CWD/Memox.Bak"
check_eq "the permissions are kept" 640 "$(stat -c %a "$E2E_CWD/Zimvel.Txt")"
check "the main menu comes back" e2e_wait_for 22 3 "F1 > View Memo" 8

e2e_keys F1
check "the last memo is now number 2" e2e_wait_for 5 1 "    2 > Gamma" 5
check "the list ends and asks for a reference" e2e_wait_for 22 2 "Enter A Left Reference #: " 5
check "no memo is numbered 3" _e2e_screen_lacks "    3 > "
e2e_keys 0 Enter
check "a reference out of range restarts" e2e_wait_for 22 3 "F1 > View Memo"
e2e_quit "F7 quits"

e2e_finish
