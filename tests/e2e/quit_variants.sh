#!/usr/bin/env bash
# Other ways out of the main menu: F7 with Shift, Ctrl or Alt held acts as F7, and a
# termination signal ends the program with the terminal put back as it was.
# Usage: quit_variants.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

# Checks that the run ended with STATUS and left the terminal as it found it.
check_ended() {
  local what="$1" status="$2"
  if ! e2e_wait_exit; then
    check "$what: the program ends" false
    return
  fi
  check_eq "$what: exit status" "$status" "$E2E_STATUS"
  check_eq "$what: terminal modes are restored" "$(e2e_stty_before)" "$(e2e_stty_after)"
  check_eq "$what: the cursor is visible again" 1 "$(e2e_pane_value cursor_flag)"
  check_eq "$what: the normal screen is back" 0 "$(e2e_pane_value alternate_on)"
}

# TERM, how the key is sent (tmux: by tmux's key name; terminfo: the bytes of that
# capability for TERM), the key, what it is.
quit_keys=(
  "xterm-256color tmux S-F7 Shift+F7"
  "xterm-256color tmux C-F7 Ctrl+F7"
  "xterm-256color tmux M-F7 Alt+F7"
  "tmux-256color tmux S-F7 Shift+F7"
  "xterm-256color terminfo kf19 Shift+F7"
  "xterm-256color terminfo kf31 Ctrl+F7"
  "xterm-256color terminfo kf55 Alt+F7"
  "linux terminfo kf17 Shift+F7"
)

for entry in "${quit_keys[@]}"; do
  read -r term how key name <<<"$entry"
  what="TERM=$term $name ($how $key)"
  e2e_start "$term" C.UTF-8
  if ! e2e_wait_for 2 30 "Zimvel Software"; then
    check "$what: the main menu appears" false
    continue
  fi
  if [[ "$how" == tmux ]]; then e2e_keys "$key"; else e2e_term_key "$key"; fi
  check_ended "$what" 0
done

for term in xterm-256color linux; do
  what="TERM=$term SIGTERM"
  e2e_start "$term" C.UTF-8
  if ! e2e_wait_for 2 30 "Zimvel Software"; then
    check "$what: the main menu appears" false
    continue
  fi
  kill -TERM "$E2E_PID"
  check_ended "$what" $((128 + 15))
done

e2e_finish
