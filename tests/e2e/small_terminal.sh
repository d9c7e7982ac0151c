#!/usr/bin/env bash
# In a terminal smaller than 80x25 the program shows a notice asking for a larger one, and
# shows the main menu as soon as the terminal grows to 80x25 (and the notice again when it
# shrinks). Keys pressed while the notice is shown are thrown away, but F7 and Ctrl+C, which
# quit from it as F7 quits the main menu.
# Usage: small_terminal.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

# The notice: something on the screen, no main menu, and the size it needs.
notice_shown() {
  local screen
  screen="$(e2e_screen)"
  [[ -n "${screen//[[:space:]]/}" && "$screen" != *"Zimvel Software"* &&
     "$screen" == *80* && "$screen" == *25* ]]
}

wait_notice() {
  e2e_poll "$E2E_TIMEOUT" notice_shown && return 0
  echo "# timed out waiting for the notice asking for 80x25"
  e2e_dump_screen
  return 1
}

# Row 7 holds the title prompt and nothing after it.
title_prompt_empty() { [[ "$(e2e_screen | sed -n 7p)" =~ ^\ \ Enter\ Memo\ Title:\ *$ ]]; }

resize() { e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

# Too small in either direction, or both.
for size in "60 20" "79 25" "80 24"; do
  read -r columns rows <<<"$size"
  e2e_start xterm-256color C.UTF-8 "$columns" "$rows"
  check "${columns}x$rows: a notice asks for a larger terminal" wait_notice
  e2e_tmux kill-session -t "$E2E_SESSION"
done

# Growing and shrinking while it runs.
e2e_start xterm-256color C.UTF-8 60 20
check "60x20 at the start: the notice" wait_notice
# Keys pressed meanwhile are thrown away (with a bell): none of them acts later.
e2e_keys F3
e2e_keys -l "typed unseen"
e2e_keys Enter
sleep 0.5
resize 80 25
check "grown to 80x25: the main menu" e2e_wait_for 2 30 "Zimvel Software"
check "grown to 80x25: the menu keys at row 22" e2e_wait_for 22 64 "F7 > Quit"
sleep 0.5
check "the keys pressed while too small did not open memo entry" e2e_wait_for 22 22 "F3 > Create Memo"
e2e_keys F3
check "F3 once large enough opens memo entry" e2e_wait_for 7 3 "Enter Memo Title:"
check "with nothing typed into it" title_prompt_empty
e2e_keys Enter
check "an empty title goes back to the main menu" e2e_wait_for 22 64 "F7 > Quit"
resize 70 25
check "shrunk to 70x25: the notice again" wait_notice
resize 100 30
check "grown to 100x30: the main menu again" e2e_wait_text "Zimvel Software"
resize 80 25
check "back to 80x25: the main menu in place" e2e_wait_for 2 30 "Zimvel Software"
e2e_keys F7
if e2e_wait_exit; then
  check_eq "F7 after the resizes quits with status 0" 0 "$E2E_STATUS"
  check_eq "terminal modes are restored" "$(e2e_stty_before)" "$(e2e_stty_after)"
else
  check "F7 after the resizes quits" false
fi

# The way out, named on a row of its own: F7 (plain or with a modifier) and Ctrl+C end the
# program from the notice with status 0 and the terminal restored, as F7 on the main menu does.
# The keys a person tries first (Esc, q, Ctrl+D, Ctrl+\) stay thrown away.
way_out_row() { e2e_screen | grep -qx 'F7 or Ctrl+C quits\. *'; }
running() { [[ ! -e "$E2E_CTL/status" ]] && kill -0 "$E2E_PID" 2>/dev/null; }
for key in F7 C-c S-F7; do
  e2e_start xterm-256color C.UTF-8 80 24
  check "80x24, $key: the notice" wait_notice
  check "80x24, $key: the way out on a row of its own" way_out_row
  e2e_keys Escape q C-d 'C-\'
  sleep 0.5
  check "80x24, $key: Esc, q, Ctrl+D and Ctrl+\ leave the program running" running
  check "80x24, $key: and the notice shown" wait_notice
  e2e_keys "$key"
  if e2e_wait_exit; then
    check_eq "$key from the notice quits with status 0" 0 "$E2E_STATUS"
    check_eq "$key from the notice: terminal modes are restored" "$(e2e_stty_before)" \
      "$(e2e_stty_after)"
    check_eq "$key from the notice: nothing on standard error" "" "$(cat "$E2E_CTL/stderr")"
  else
    check "$key from the notice quits" false
  fi
  e2e_tmux kill-session -t "$E2E_SESSION"
done

# A quit from the notice while a failure is reported ends the program as the report does:
# the failure's status 255, not the main menu's 0.
e2e_start xterm-256color C.UTF-8
check "before the failure: the main menu" e2e_wait_for 2 30 "Zimvel Software"
printf 'A memo\r\nits line\r\n**\r\n' >"$E2E_CWD/Zimvel.Txt"
mkdir "$E2E_CWD/Memox.Bak"  # a folder in the scratch file's place: the removal fails
e2e_keys F1
check "F1: the memo list" e2e_wait_for 4 1 "    1 > "
e2e_keys Home
check "the number prompt" e2e_wait_for 22 2 "Enter A Left Reference #: "
e2e_keys 1 Enter
check "the memo shown" e2e_wait_for 22 58 "F9 > Remove Memo"
e2e_keys F9
check "F9: the failure report" e2e_wait_text "Press any key to return to system"
resize 80 24
check "80x24 during the report: the notice" wait_notice
e2e_keys F7
if e2e_wait_exit; then
  check_eq "F7 from the notice during a failure report quits with status 255" 255 "$E2E_STATUS"
else
  check "F7 from the notice during a failure report quits" false
fi
e2e_tmux kill-session -t "$E2E_SESSION"

e2e_finish
