#!/usr/bin/env bash
# The main menu on several kinds of terminal and in a UTF-8 and a plain locale: its texts
# stand where they belong, the date and clock are today's and the clock runs, keys without a
# meaning there change nothing, and F7 ends the program leaving the terminal as it was.
# Usage: main_menu.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

clock_pattern='^(0[1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9] (AM|PM)$'

# row column text
menu_texts=(
  "2 30 Zimvel Software"
  "22 3 F1 > View Memo"
  "22 22 F3 > Create Memo"
  "22 43 F5 > Delete Dbase"
  "22 64 F7 > Quit"
)

clock_text() { e2e_text_at 3 58 11; }

# Seconds since midnight of a clock reading like "01:15:09 PM".
clock_seconds() {
  local h=$((10#${1:0:2})) m=$((10#${1:3:2})) s=$((10#${1:6:2}))
  ((h == 12)) && h=0
  [[ "${1:9:2}" == PM ]] && h=$((h + 12))
  echo $((h * 3600 + m * 60 + s))
}

# True when the clock reading is within a few seconds of the system's time of day.
clock_near_now() {
  local shown now diff
  shown="$(clock_seconds "$1")"
  now="$(date +%H:%M:%S)"
  now=$((10#${now:0:2} * 3600 + 10#${now:3:2} * 60 + 10#${now:6:2}))
  diff=$(((now - shown + 86400) % 86400))
  ((diff <= 3 || diff >= 86400 - 1))
}

clock_changed_from() {
  local now
  now="$(clock_text)"
  [[ "$now" != "$1" ]]
}

# The screen without the date (row 3, columns 4-23) and the clock (columns 58-68), which
# change by themselves.
screen_without_time() {
  local line row=0 blanks20="                    " blanks11="           "
  while IFS= read -r line; do
    row=$((row + 1))
    ((row == 3)) && line="${line:0:3}$blanks20${line:23:34}$blanks11${line:68}"
    printf '%s\n' "$line"
  done < <(e2e_screen)
}

for term in xterm-256color tmux-256color screen linux; do
  for locale in C.UTF-8 C; do
    run="TERM=$term LC_ALL=$locale"
    e2e_start "$term" "$locale"
    if ! e2e_wait_for 2 30 "Zimvel Software"; then
      check "$run: the main menu appears" false
      continue
    fi

    for entry in "${menu_texts[@]}"; do
      read -r row column text <<<"$entry"
      check_eq "$run: '$text' at row $row, column $column" "$text" \
        "$(e2e_text_at "$row" "$column" "${#text}")"
    done

    # The date is today's, written out; a run across midnight may see either day.
    day_before="$(LC_ALL=C date '+%B %d, %Y')"
    shown_date="$(e2e_row 3)"
    day_after="$(LC_ALL=C date '+%B %d, %Y')"
    shown_date="${shown_date:3:${#day_before}}"
    if [[ "$shown_date" == "$day_after" ]]; then
      check_eq "$run: today's date at row 3, column 4" "$day_after" "$shown_date"
    else
      check_eq "$run: today's date at row 3, column 4" "$day_before" "$shown_date"
    fi

    first="$(clock_text)"
    check_match "$run: the clock reads like 01:15:09 PM" "$clock_pattern" "$first"
    check "$run: the clock shows the time of day ($first)" clock_near_now "$first"
    e2e_poll 5 clock_changed_from "$first"
    second="$(clock_text)"
    check "$run: the clock advances ($first -> $second)" test "$first" != "$second"
    check_match "$run: the advanced clock reads like 01:15:09 PM" "$clock_pattern" "$second"

    # Keys without a meaning on the main menu: F2 as this terminal sends it, tmux's F2, and
    # letters. Once the clock has ticked again the program has had time to act on them.
    still="$(screen_without_time)"
    e2e_term_key kf2
    e2e_keys F2 F4 x Q m
    tick="$(clock_text)"
    e2e_poll 5 clock_changed_from "$tick"
    check_eq "$run: F2, F4 and letters change nothing but the clock" "$still" \
      "$(screen_without_time)"

    # Memo entry's rule of 78 characters of code 240: the triple bar, or "=" where the locale
    # has no such character, in light magenta, which a terminal of 8 colours shows as bold.
    e2e_term_key kf3
    if e2e_wait_for 7 3 "Enter Memo Title:"; then
      if [[ "$locale" == C ]]; then bar="="; else bar="≡"; fi
      printf -v rule '%78s' ""
      rule="${rule// /$bar}"
      check_eq "$run: F3 shows the rule of 78 '$bar' on row 6" "$rule" \
        "$(e2e_row 6 | sed 's/ *$//')"
      drawn="$(e2e_tmux capture-pane -p -e -t "$E2E_SESSION" | sed -n 6p)"
      drawn="${drawn%%"$bar"*}"
      if [[ "$(tput -T "$term" colors)" -ge 16 ]]; then
        check_match "$run: the rule is bright magenta" $'\e\\[95m' "$drawn"
      else
        check_match "$run: the rule is magenta and bold" $'\e\\[1m.*\e\\[35m' "$drawn"
      fi
      e2e_keys Enter  # an empty title goes back to the main menu
      e2e_wait_for 22 3 "F1 > View Memo" || check "$run: the main menu comes back" false
    else
      check "$run: F3 opens memo entry" false
    fi

    e2e_term_key kf7
    if e2e_wait_exit; then
      check_eq "$run: F7 quits with status 0" 0 "$E2E_STATUS"
      check "$run: the screen is cleared when the program ends" e2e_screen_blank
      check_eq "$run: terminal modes are restored" "$(e2e_stty_before)" "$(e2e_stty_after)"
      check_eq "$run: the cursor is visible again" 1 "$(e2e_pane_value cursor_flag)"
      check_eq "$run: the normal screen is back" 0 "$(e2e_pane_value alternate_on)"
    else
      check "$run: F7 quits" false
    fi
  done
done

e2e_finish
