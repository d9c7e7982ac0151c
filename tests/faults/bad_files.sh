#!/usr/bin/env bash
# Bad data files: each file of a corpus made here (no bytes, LF-only lines, NUL bytes, a
# Ctrl-Z in the middle, lone CRs, a 10 MiB line, a last memo without an end line, text after
# the last end line, random bytes from a fixed seed...) goes through the list (F1), the memo
# screen (memo 1), printing (F5, into a file) and the removal (F9). Whatever each step does
# (goes on, goes back to the main menu, or reports a failure) the program never crashes: it
# ends with a status of its own (0, or 255 after a failure report), the sanitizers of a
# sanitizer build report nothing, viewing and printing leave the data file as it was, and no
# scratch file is left. The outcome of every step is printed as a table.
# Usage: bad_files.sh PATH-TO-ZIMVEL
# shellcheck disable=SC2317  # the steps and the waits' tests are called by name
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
faults_init "${1-}"

corpus="$E2E_WORK/corpus"
mkdir -p "$corpus"

# Bytes from a fixed seed (the minimal standard generator), the same on every machine.
seeded_bytes() {
  printf '%b' "$(awk -v seed="$1" -v count="$2" 'BEGIN {
    x = seed
    for (i = 0; i < count; i++) { x = (x * 16807) % 2147483647; printf "\\0%03o", x % 256 }
  }')"
}

# Text from a fixed seed: printable characters, CR LF, lone CRs and LFs, and end lines, so that
# it falls into many memos of odd lines.
seeded_text() {
  awk -v seed="$1" -v count="$2" 'BEGIN {
    x = seed
    for (i = 0; i < count; i++) {
      x = (x * 16807) % 2147483647
      k = x % 64
      if (k < 4) printf "\r\n"; else if (k == 4) printf "\r\n**\r\n"; else if (k == 5) printf "\n"
      else if (k == 6) printf "\r"; else printf "%c", 32 + x % 95
    }
  }'
}

# A run of N copies of the character C.
repeated() { head -c "$2" /dev/zero | tr '\0' "$1"; }

printf '' >"$corpus/empty"
printf 'Alpha\na1\n**\nBeta\nb1\n**\n' >"$corpus/lf_only_lines"
printf 'Al\0pha\r\na\0\0001\r\n*\0*\r\n\0\r\nBeta\r\n**\r\n' >"$corpus/nul_bytes"
printf 'Alpha\r\na1\r\n**\r\nBe\032ta\r\nb1\r\n**\r\n' >"$corpus/ctrl_z_in_the_middle"
printf '\032Alpha\r\na1\r\n**\r\n' >"$corpus/ctrl_z_first"
printf 'Alpha\ra1\r\n**\rBeta\r\nb\r1\r\n**\r\n\r' >"$corpus/lone_crs"
{ printf 'Big\r\n'; repeated x 10485760; printf '\r\n**\r\nAfter\r\n**\r\n'; } >"$corpus/long_line"
{ repeated y 10485760; printf '\r\nbody\r\n**\r\n'; } >"$corpus/long_title"
printf 'Alpha\r\na1\r\n**\r\nBeta\r\nb1\r\n' >"$corpus/last_memo_unended"
printf 'Alpha\r\na1\r\n**\r\ntrailing words' >"$corpus/text_after_last_end"
printf '**\r\n**\r\n**\r\n  **\r\n' >"$corpus/end_lines_only"
printf '\r\n\r\n\r\n\r\n' >"$corpus/blank_lines_only"
printf 'Alpha\n\r\na1\n\r\n**\n\r\n' >"$corpus/lf_cr_pairs"
seeded_bytes 20240521 65536 >"$corpus/random_bytes"
LC_ALL=C seeded_text 19871013 8192 >"$corpus/random_text"

# ---- One file through the four steps ---------------------------------------------------------
# Each step sets OUTCOME and returns 0 when the program can go on to the next one.

# The failure report that stands on the screen: its message noted, a key, and the end.
take_report() {
  OUTCOME="failure report: $(faults_report_message)"
  e2e_keys x
  faults_end
  return 1
}

_menu_shown() { _e2e_text_is_at 22 3 "F1 > View Memo"; }
_list_settled() {
  _faults_ended || _faults_reporting || _e2e_text_is_at 22 2 "Enter A Left Reference #: "
}

# The number of the last memo the list shows, unless a long title scrolled it away.
last_listed() { e2e_screen | sed -n 's/^ *\([0-9,]*[0-9]\) > .*/\1/p' | tail -1; }

step_list() {
  e2e_keys F1
  # The list takes a second a memo; with no memo the program is back on the main menu at once.
  sleep 1
  if _menu_shown && ! _list_settled; then
    OUTCOME="no memo: back to the main menu"
    return 1
  fi
  local stopped=""
  if ! e2e_poll 8 _list_settled; then
    e2e_keys Home  # a long list: a key stops it (and does nothing at the prompt)
    stopped=" (a key stopped the list)"
  fi
  faults_await 22 2 "Enter A Left Reference #: " 120
  case $? in
    0)
      local last
      last="$(last_listed)"
      OUTCOME="${last:+$last }listed$stopped"
      ;;
    1) OUTCOME="ended (status $E2E_STATUS)"; return 1 ;;
    2) OUTCOME="no reference prompt after 120 s"; return 1 ;;
    3) take_report ;;
  esac
}

# The memo screen scrolls its body a line a second; a short body goes straight to the memo bar.
_memo_bar_or_end() { _faults_ended || _faults_reporting || _e2e_text_is_at 22 58 "F9 > Remove Memo"; }
_memo_settled() { _memo_bar_or_end || _e2e_screen_has "{{ Touch Any Letter To Stop Scrolling }}"; }

step_view() {
  e2e_keys 1 Enter
  if ! e2e_poll 60 _memo_settled; then
    OUTCOME="no memo screen after 60 s"
    return 1
  fi
  if _e2e_screen_has "{{ Touch Any Letter To Stop Scrolling }}"; then
    # Stops the scrolling, or does nothing on the memo bar; until the program has taken the
    # key, the scrolling notice still stands, so the wait is for the bar itself.
    e2e_keys Home
    e2e_poll 60 _memo_bar_or_end
  fi
  if _faults_reporting; then
    take_report
  elif _faults_ended; then
    OUTCOME="ended (status $E2E_STATUS)"
    return 1
  elif _e2e_text_is_at 22 58 "F9 > Remove Memo"; then
    OUTCOME="memo 1 shown"
  else
    OUTCOME="no memo bar after 60 s"
    return 1
  fi
}

_printed() { [[ "$(tail -c 6 "$PRINTOUT" 2>/dev/null | od -An -c | tr -d ' ')" == '\r\n\r\n' ]]; }
_print_settled() { _faults_ended || _faults_reporting || _printed; }

step_print() {
  e2e_keys F5
  if ! e2e_poll 60 _print_settled; then
    OUTCOME="no printout after 60 s"
    return 0
  fi
  if _faults_reporting; then
    take_report
    return
  fi
  if _faults_ended; then
    OUTCOME="ended (status $E2E_STATUS)"
    return 1
  fi
  OUTCOME="printed $(stat -c %s "$PRINTOUT") bytes"
}

_removal_settled() { _faults_ended || _faults_reporting || _e2e_screen_has "} Removed!" || _menu_shown; }

step_removal() {
  e2e_keys F9
  e2e_poll 60 _removal_settled
  if _faults_reporting; then
    take_report
  elif _faults_ended; then
    OUTCOME="ended (status $E2E_STATUS)"
    return 1
  elif _e2e_screen_has "} Removed!"; then
    OUTCOME="removed: $(stat -c %s "$E2E_CWD/Zimvel.Txt") bytes left"
    e2e_keys Home  # ends the notice's pause
  elif _menu_shown; then
    OUTCOME="not found: back to the main menu"
  else
    OUTCOME="nothing after 60 s"
  fi
}

# A sanitizer's report in the program's standard error.
sanitizer_report() { grep -m1 -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$E2E_CTL/stderr"; }

rows=()
for file in "$corpus"/*; do
  name="$(basename "$file")"
  PRINTOUT="$E2E_WORK/printout.$name"
  # shellcheck disable=SC2034  # read by e2e_start
  E2E_ENV=("ZIMVEL_PRINTER=$PRINTOUT")
  faults_start
  faults_main_menu || e2e_bail "$name: the main menu does not appear"
  cp "$file" "$E2E_CWD/Zimvel.Txt"
  outcomes=()
  unchanged=yes
  for step in list view print removal; do
    OUTCOME=""
    "step_$step"
    going=$?
    outcomes+=("$OUTCOME")
    if [[ "$step" != removal ]] && ! cmp -s "$file" "$E2E_CWD/Zimvel.Txt"; then
      unchanged="no, after $step"
    fi
    ((going == 0)) || break
  done
  while ((${#outcomes[@]} < 4)); do outcomes+=("-"); done
  if ! _faults_ended; then
    faults_main_menu 70 && e2e_keys F7
    faults_end
  fi
  check_eq "$name: viewing and printing leave the data file as it was" yes "$unchanged"
  check_match "$name: the program ends with a status of its own" '^(0|255)$' "$E2E_STATUS"
  report="$(sanitizer_report)"
  check_eq "$name: no sanitizer report" "" "$report"
  check "$name: no scratch file is left" test ! -e "$E2E_CWD/Memox.Bak"
  rows+=("$(printf '%s|%s|%s|%s|%s|%s' "$name" "${outcomes[@]}" "$E2E_STATUS")")
done

echo "# outcomes of the bad data files:"
printf '%s\n' "file|list (F1)|memo 1 (view)|print (F5)|removal (F9)|status" "${rows[@]}" |
  awk -F'|' '{ for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
    END { for (r = 1; r <= NR; r++) { line = "#   "
            for (i = 1; i <= 6; i++) line = line sprintf("%-" w[i] + 2 "s", cell[r, i])
            sub(/ +$/, "", line); print line } }'
e2e_finish
