#!/usr/bin/env bash
# Escape sequences the program does not know (replies and keys of other terminals, mouse
# reports) reach no line: typed between letters of a memo's title, they leave the letters
# alone. Esc pressed on its own still erases the line.
# Usage: unknown_sequences.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

# send_bytes TEXT: the bytes of TEXT in one write, as a terminal sends a sequence.
send_bytes() {
  local hex
  hex="$(printf '%s' "$1" | od -An -tx1 -v)"
  # shellcheck disable=SC2086  # one argument per byte
  e2e_tmux send-keys -t "$E2E_SESSION" -H $hex
}

sequences=(
  $'\e[99~'            # a function key of another terminal
  $'\e[1;9P'           # a modifier this program does not name
  $'\eO5Z'             # SS3 with a parameter
  $'\e]lA title\e\\'   # a window title reply (OSC, ended by ST)
  $'\e[27;5;13~'       # modifyOtherKeys: Ctrl+Enter
  $'\eP1$r0m\e\\'      # a DCS reply
  $'\e[<0;1;1M'        # an SGR mouse press, left in a mouse mode by another program
  $'\e[<0;1;1m'        # its release
  $'\e[M !!'           # an X10 mouse press
  $'\e[M#!!'           # its release
)

# Each terminal's kmous names the start of one form of mouse report: Esc [ < for xterm's,
# Esc [ M for screen's.
for term in xterm-256color screen-256color; do
  e2e_start "$term" C.UTF-8
  e2e_wait_for 22 3 "F1 > View Memo" || e2e_bail "the main menu does not appear"
  e2e_keys F3
  e2e_wait_for 7 3 "Enter Memo Title:" || e2e_bail "no memo entry"
  letters=(A B C D E F G H I J K)
  for i in "${!sequences[@]}"; do
    e2e_keys -l "${letters[$i]}"
    send_bytes "${sequences[$i]}"
  done
  e2e_keys -l "${letters[${#sequences[@]}]}"
  e2e_keys Enter
  # The first body line: typed text that Esc erases, then what stays.
  e2e_keys -l "erased"
  e2e_wait_text "erased" || e2e_bail "the body line is not shown"
  e2e_keys Escape
  e2e_wait_gone "erased" || e2e_bail "Esc did not erase the line"
  e2e_keys -l "kept"
  e2e_keys Enter
  e2e_keys -l "**"
  e2e_keys Enter
  e2e_wait_for 22 4 "F2 > Edit Memo" || e2e_bail "no composing bar"
  e2e_keys F4
  e2e_wait_for 22 3 "F1 > View Memo" 10 || e2e_bail "the save does not come back to the main menu"
  check_eq "$term: the sequences left the letters alone, and Esc erased its line" \
    "ABCDEFGHIJK|kept|**|" "$(tr -d '\n' <"$E2E_CWD/Zimvel.Txt" | tr '\r' '|')"
  e2e_quit "$term: the program quits normally"
done

e2e_finish
