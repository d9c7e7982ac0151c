#!/usr/bin/env bash
# Printing with the real program: ZIMVEL_PRINTER naming a file that stands in for the printer,
# a command that takes the bytes, a directory that is not there and a device that refuses.
# Usage: printing.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

memo=$'Shopping\r\nMilk\r\nBread\r\n**\r\n'

# Starts the program with ZIMVEL_PRINTER set to $1 and opens the memo, up to its bar.
open_memo_with_printer() {
  # shellcheck disable=SC2034  # read by e2e_start
  E2E_ENV=("ZIMVEL_PRINTER=$1")
  e2e_start xterm-256color C.UTF-8
  e2e_wait_for 2 30 "Zimvel Software" || e2e_bail "the main menu does not appear"
  printf '%s' "$memo" >"$E2E_CWD/Zimvel.Txt"
  e2e_keys F1
  e2e_wait_for 22 2 "Enter A Left Reference #: " || e2e_bail "no reference prompt"
  e2e_keys -l 1
  e2e_keys Enter
  e2e_wait_for 22 6 "F3 > Exit" 8 || e2e_bail "no memo bar"
}

# The printout of the memo, with the date the program shows in its header.
expected_printout() {
  local date
  date="$(e2e_text_at 3 4 20 | sed 's/ *$//')"
  printf '%29s%s%17s%s\r\n \r\n     Milk\r\n     Bread\r\n \r\n \r\n' "" Shopping "" "$date"
}

# shellcheck disable=SC2317  # called through e2e_poll
same_bytes() { cmp -s "$1" "$2"; }

# The failure report after F5, then a key and the exit status.
check_failure_report() {
  local message="$1"
  check "$message is reported" e2e_wait_text "$message in line No line number in module ZIMVEL" 8
  # The report wraps at column 80, so the rows are read as one text.
  check_match "with the locator" \
    "$message in line No line number in module ZIMVEL   at address [0-9A-F]{4}:[0-9A-F]{4}" \
    "$(e2e_screen | tr -d '\n')"
  check "and waits for a key" e2e_wait_text "Press any key to return to system"
  e2e_keys x
  if e2e_wait_exit; then
    check_eq "the program ends with status 255" 255 "$E2E_STATUS"
  else
    check "the program ends" false
  fi
}

# --- A file standing in for the printer ------------------------------------------------------
printer_file="$E2E_WORK/printer.prn"
open_memo_with_printer "$printer_file"
expected_printout >"$E2E_WORK/printout"
e2e_keys F5
check "F5 prints the memo into the file" e2e_poll 5 same_bytes "$printer_file" "$E2E_WORK/printout"
e2e_keys F7
{ cat "$E2E_WORK/printout"; printf '\f'; } >"$E2E_WORK/printout+feed"
check "F7 adds one form feed" e2e_poll 5 same_bytes "$printer_file" "$E2E_WORK/printout+feed"
check "the memo bar stays" e2e_wait_for 22 6 "F3 > Exit"
e2e_keys F3
e2e_wait_for 22 3 "F1 > View Memo" || e2e_bail "F3 does not go back to the main menu"
e2e_quit "the program quits normally"

# --- A command that takes the bytes ------------------------------------------------------------
piped="$E2E_WORK/piped.prn"
open_memo_with_printer "|cat > '$piped'"
e2e_keys F5
check "the command receives the same bytes" e2e_poll 5 same_bytes "$piped" "$E2E_WORK/printout"
check "and the screen is the program's own" e2e_wait_for 22 6 "F3 > Exit"
e2e_keys F3
e2e_wait_for 22 3 "F1 > View Memo" || e2e_bail "F3 does not go back to the main menu"
e2e_quit "the program quits normally"

# --- A printer in a directory that is not there ------------------------------------------------
open_memo_with_printer "$E2E_WORK/missing/printer.prn"
e2e_keys F5
check_failure_report "Device unavailable"
check "nothing is created" test ! -e "$E2E_WORK/missing"

# --- A device that refuses every byte ----------------------------------------------------------
open_memo_with_printer /dev/full
e2e_keys F5
check_failure_report "Device I/O error"

e2e_finish
