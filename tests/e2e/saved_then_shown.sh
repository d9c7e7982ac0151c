#!/usr/bin/env bash
# A memo typed and saved through the screens, then read from the shell: `zimvel show` gives
# exactly what was typed (as UTF-8 under a UTF-8 locale, as the file's bytes under C), `list`
# numbers it as the memo list does, and the text copy is the data file. The screens are
# started with -C, so they keep their memos in that directory.
# Usage: saved_then_shown.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

type_line() {
  e2e_keys -l "$1"
  e2e_keys Enter
}

notes="$E2E_WORK/notes"
mkdir -p "$notes"
printf 'First\r\nalready here\r\n**\r\n' >"$notes/Zimvel.Txt"

e2e_start xterm-256color C.UTF-8 -- -C "$notes"
e2e_wait_for 2 30 "Zimvel Software" || e2e_bail "the main menu does not appear"
e2e_keys F3
check "F3 opens memo entry" e2e_wait_for 7 3 "Enter Memo Title:"
type_line "Café ≡ ½"
check "line 1 is asked for" e2e_wait_for 8 1 "    1 >"
type_line "  Bread ░▒▓"
type_line ""
type_line "ß and µ"
type_line "**"
check "the composing bar appears" e2e_wait_for 22 4 "F2 > Edit Memo"
e2e_keys F4
check "the save names the data file" e2e_wait_for 22 12 "{{ Data Saved In File [ Zimvel.Txt ]  }}"
check "the main menu comes back" e2e_wait_for 22 3 "F1 > View Memo" 8
e2e_keys F1
check "F1 lists the memo of the -C directory" e2e_wait_for 5 1 "    2 > Café ≡ ½"
check "and asks for a reference" e2e_wait_for 22 2 "Enter A Left Reference #: "
type_line "2"
check "its memo screen" e2e_wait_for 9 1 "ß and µ" 8
check "then the memo bar" e2e_wait_for 22 6 "F3 > Exit" 5
e2e_keys F3
check "back to the main menu" e2e_wait_for 22 3 "F1 > View Memo"
e2e_quit "F7 quits"
check_eq "nothing written in the directory it was started from" "" "$(ls -A "$E2E_CWD")"
check "the memo is in the -C directory's data file" cmp -s "$notes/Zimvel.Txt" \
  <(printf 'First\r\nalready here\r\n**\r\nCaf\202 \360 \253\r\n  Bread \260\261\262\r\n\r\n\341 and \346\r\n**\r\n')

shown="$(cd "$notes" && LC_ALL=C.UTF-8 "$E2E_BIN" show 2)"
check_eq "zimvel show: what was typed, as UTF-8" $'Café ≡ ½\n  Bread ░▒▓\n\nß and µ' "$shown"
check "zimvel show under C: the file's bytes" cmp -s \
  <(cd "$notes" && LC_ALL=C "$E2E_BIN" show 2) \
  <(printf 'Caf\202 \360 \253\n  Bread \260\261\262\n\n\341 and \346\n')
check_eq "zimvel list: numbered as the memo list" $'1\tFirst\n2\tCafé ≡ ½' \
  "$(LC_ALL=C.UTF-8 "$E2E_BIN" -C "$notes" list)"
check "zimvel export --format=text: the data file" cmp -s "$notes/Zimvel.Txt" \
  <("$E2E_BIN" -C "$notes" export --format=text)

e2e_finish
