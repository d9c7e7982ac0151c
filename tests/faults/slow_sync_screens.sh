#!/usr/bin/env bash
# What a screen draws before it waits on the disk is on the terminal while it waits. Every sync
# of the data file, the scratch file and the directory is held up for 2 s (strace's delay, as
# a slow USB stick or a network disk holds it), and the terminal is read while the program is
# in one of those syncs: the removal shows the header and the blinking wait notice, the save
# its bar with the F4 legend blinking and the F2 and F8 legends as they were.
# Usage: slow_sync_screens.sh PATH-TO-ZIMVEL
# shellcheck disable=SC2317  # the checks call their tests by name
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
faults_init "${1-}"

case "$(uname -m)" in
  x86_64) fsync_call=74 ;;
  aarch64) fsync_call=82 ;;
  *)
    echo "# the number of fsync on $(uname -m) is not known here: skipped"
    exit 77
    ;;
esac

# The program's main thread is in a sync: the program runs under strace, whose only child it is.
in_sync() {
  local pid call
  read -r pid _ <"/proc/$E2E_PID/task/$E2E_PID/children" 2>/dev/null  # no line end: read says 1
  [[ -n "$pid" ]] || return 1
  read -r call _ <"/proc/$pid/syscall" 2>/dev/null && [[ "$call" == "$fsync_call" ]]
}

# Row N as the terminal shows it, its colours and attributes as escape sequences.
shown_row() { e2e_tmux capture-pane -p -e -N -t "$E2E_SESSION" | sed -n "${1}p"; }

# looks ROW FROM TO: the look of the cells FROM to TO (1-based columns) of a shown row, each
# distinct look once ("fg=N bg=N" and bold, blink, reverse), joined by "|".
looks() {
  local row="$1" from="$2" to="$3" column=0 i=0 k params p seen="" look
  # The program takes the terminal's own colours to be white on black.
  local fg=37 bg=40 bold="" blink="" reverse="" ps=()
  while ((i < ${#row} && column < to)); do
    if [[ "${row:i:2}" == $'\e[' ]]; then
      params="${row:i+2}"
      params="${params%%m*}"
      i=$((i + 3 + ${#params}))
      IFS=';' read -ra ps <<<"${params:-0}"
      for ((k = 0; k < ${#ps[@]}; k++)); do
        p="${ps[k]}"
        case "$p" in
          0 | "") fg=37 bg=40 bold="" blink="" reverse="" ;;
          1) bold=1 ;;
          22) bold="" ;;
          5) blink=1 ;;
          25) blink="" ;;
          7) reverse=1 ;;
          27) reverse="" ;;
          3[0-7] | 9[0-7]) fg="$p" ;;
          39) fg=37 ;;
          4[0-7] | 10[0-7]) bg="$p" ;;
          49) bg=40 ;;
          38) fg="5:${ps[k + 2]}" k=$((k + 2)) ;;
          48) bg="5:${ps[k + 2]}" k=$((k + 2)) ;;
        esac
      done
      continue
    fi
    column=$((column + 1))
    i=$((i + 1))
    ((column < from)) && continue
    look="fg=$fg bg=$bg${bold:+ bold}${blink:+ blink}${reverse:+ reverse}"
    [[ "|$seen|" == *"|$look|"* ]] || seen="${seen:+$seen|}$look"
  done
  echo "$seen"
}
# blinking ROW FROM TO: the cells all look alike, and blink.
blinking() {
  local look
  look="$(looks "$@")"
  [[ "$look" != *"|"* && "$look" == *" blink"* ]]
}

# The screen's rows, captured while the program is in a sync (false when it never gets there
# or the sync ended while they were read).
captured=()
capture_in_sync() {
  e2e_poll 10 in_sync || return 1
  captured=()
  local row
  for row in 2 3 10 22; do captured[row]="$(shown_row "$row")"; done
  in_sync
}
plain() { printf '%s' "$1" | sed 's/\x1b\[[0-9;]*m//g'; }

alpha='Alpha\r\na1\r\n**\r\n'
beta='Beta\r\nb1\r\n**\r\n'
gamma='Gamma\r\n**\r\n'

faults_start_traced --seccomp-bpf -e trace=fsync -e inject=fsync:delay_enter=2000000
faults_main_menu || e2e_bail "the main menu does not appear"
printf '%b' "$alpha$beta$gamma" >"$E2E_CWD/Zimvel.Txt"
menu_date="$(e2e_text_at 3 4 26 | sed 's/ *$//')"

# The removal: F9 on the memo screen of memo 2.
e2e_keys F1
e2e_wait_for 22 2 "Enter A Left Reference #: " 15 || e2e_bail "the list does not ask"
e2e_keys 2 Enter
e2e_wait_for 22 58 "F9 > Remove Memo" 15 || e2e_bail "the memo bar does not come"
e2e_keys F9
if capture_in_sync; then
  check_eq "while the removal syncs, the title is on row 2" "Zimvel Software" \
    "$(plain "${captured[2]}" | cut -c30-44)"
  check_eq "and the date line on row 3" "$menu_date" \
    "$(plain "${captured[3]}" | cut -c4-29 | sed 's/ *$//')"
  check_eq "and the wait notice on row 10 from column 28" "<< Wait Please >>" \
    "$(plain "${captured[10]}" | cut -c28-44)"
  check "the wait notice blinks" blinking "${captured[10]}" 28 44
  check_eq "the memo bar is gone" "" "$(plain "${captured[22]}" | tr -d ' ')"
else
  check "the removal's screen was read during a sync" false
fi
check "the removal is reported" e2e_wait_for 10 8 "Memo { Beta } Removed!" 20
check "the data file holds memos 1 and 3" cmp -s "$E2E_CWD/Zimvel.Txt" <(printf '%b' "$alpha$gamma")

# The save: F4 on the composing bar 3 ms after another key, as a quick hand types them. The
# bar's idle loop paints as it takes that key, so the legend the save draws next comes a few
# milliseconds after a paint, which the console's batching of writes would hold back.
faults_main_menu 10 || e2e_bail "the main menu does not come back"
faults_compose "Delta" "d1" || e2e_bail "the memo cannot be typed"
e2e_wait_for 22 60 "F8 > Exit" || e2e_bail "the composing bar does not come"
bar_before="$(shown_row 22)"
e2e_tmux send-keys -t "$E2E_SESSION" x \; run-shell -d 0.003 \; send-keys -t "$E2E_SESSION" F4
if capture_in_sync; then
  bar="${captured[22]}"
  check_eq "while the save syncs, the bar's texts stand as before" \
    "$(plain "$bar_before")" "$(plain "$bar")"
  check "the F4 legend blinks" blinking "$bar" 33 46
  check_eq "the F2 legend looks as before" "$(looks "$bar_before" 4 17)" "$(looks "$bar" 4 17)"
  check_eq "the F8 legend looks as before" "$(looks "$bar_before" 60 68)" "$(looks "$bar" 60 68)"
else
  check "the save's bar was read during a sync" false
fi
check "the save is reported" e2e_wait_for 22 12 "{{ Data Saved In File [ Zimvel.Txt ]  }}" 20
check "the memo is appended" cmp -s "$E2E_CWD/Zimvel.Txt" \
  <(printf '%b' "${alpha}${gamma}Delta\r\nd1\r\n**\r\n")
faults_main_menu 10 || check "the main menu comes back" false
e2e_quit "F7 quits"

e2e_finish
