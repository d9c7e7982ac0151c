#!/usr/bin/env bash
# Ends that come from outside: a printer pipe whose reader goes away, a termination signal
# while a print waits on a command that takes nothing, other signals whose default would kill
# the program, and a pipe under the data file's name. Each ends in a failure report or with
# 128 + the signal, promptly, the terminal modes as they were, and no print command left
# running.
# Usage: abrupt_ends.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

# A memo of 2000 lines: its printout is more than a pipe holds.
big_memo() {
  printf 'Big\r\n'
  for ((i = 1; i <= 2000; i++)); do printf 'Line %04d of the big memo, long enough to fill\r\n' "$i"; done
  printf '**\r\n'
}

# start_with_memo PRINTER-SETTING: the program on its main menu, with the big memo as its
# data file.
start_with_memo() {
  # shellcheck disable=SC2034  # read by e2e_start
  E2E_ENV=("ZIMVEL_PRINTER=$1")
  e2e_start xterm-256color C.UTF-8
  e2e_wait_for 22 3 "F1 > View Memo" || e2e_bail "the main menu does not appear"
  big_memo >"$E2E_CWD/Zimvel.Txt"
}

# open_memo: memo 1 on the memo screen, up to its bar (Home stops the scrolling).
open_memo() {
  e2e_keys F1
  e2e_wait_for 22 2 "Enter A Left Reference #: " || e2e_bail "no reference prompt"
  e2e_keys -l 1
  e2e_keys Enter
  e2e_wait_text "Touch Any Letter To Stop Scrolling" || e2e_bail "the memo is not shown"
  e2e_keys Home
  e2e_wait_for 22 58 "F9 > Remove Memo" || e2e_bail "no memo bar"
}

check_modes_restored() {
  check_eq "$1: the terminal modes are restored" "$(e2e_stty_before)" "$(e2e_stty_after)"
}

# ---- A printer pipe whose reader goes away ---------------------------------------------------
fifo="$E2E_WORK/printer.fifo"
mkfifo "$fifo"
start_with_memo "$fifo"
open_memo
# The reader opens the FIFO at once (no wait for a writer), says so, reads the start of the
# printout and goes. A FIFO with no reader yet would be an unavailable printer instead.
ready="$E2E_WORK/reader.ready"
perl -e '
  use Fcntl;
  sysopen(my $fifo, $ARGV[0], O_RDONLY | O_NONBLOCK) or die "open: $!";
  fcntl($fifo, F_SETFL, 0);
  open(my $ready, ">", $ARGV[1]) or die; close $ready;
  my ($total, $data) = (0, "");
  while ($total < 100) {
    my $n = sysread($fifo, $data, 100 - $total);
    die "read: $!" unless defined $n;
    if ($n == 0) { last if $total; select(undef, undef, undef, 0.01); next; }
    $total += $n;
  }' "$fifo" "$ready" &
reader=$!
e2e_wait_file "$ready" || e2e_bail "the printer pipe's reader did not start"
e2e_keys F5
check "a broken printer pipe is a Device I/O error" \
  e2e_wait_text "Device I/O error in line No line number in module ZIMVEL"
e2e_keys x
e2e_wait_exit && check_eq "the broken pipe: status 255 after the report" 255 "$E2E_STATUS"
check_modes_restored "the broken pipe"
wait "$reader" 2>/dev/null

# ---- A termination signal while a print waits on a command that takes nothing ---------------
# The command writes its process id, then sleeps without reading: the program waits on it.
for sig in TERM HUP INT; do
  name="SIG$sig while a print waits"
  pid_file="$E2E_WORK/command.pid.$sig"
  start_with_memo "|echo \$\$ > '$pid_file'; exec sleep 100"
  open_memo
  e2e_keys F5
  e2e_wait_file "$pid_file" || e2e_bail "$name: the print command did not start"
  sleep 0.5  # the program is now waiting on the command
  sent_at="$(e2e_now_us)"
  kill "-$sig" "$E2E_PID"
  if e2e_wait_exit 5; then
    took_ms=$((($(e2e_now_us) - sent_at) / 1000))
    echo "# $name: ended ${took_ms} ms after the signal"
    check "$name: the program ends within a second" test "$took_ms" -lt 1000
    check_eq "$name: status 128 + SIG$sig" "$((128 + $(kill -l "$sig")))" "$E2E_STATUS"
  else
    check "$name: the program ends" false
    kill -KILL "$E2E_PID" 2>/dev/null
  fi
  check_modes_restored "$name"
  command_pid="$(<"$pid_file")"
  check "$name: the print command is gone" e2e_poll 2 bash -c "! kill -0 $command_pid 2>/dev/null"
  kill -KILL "$command_pid" 2>/dev/null
done

# ---- A crash while a print waits ----------------------------------------------------------------
# The terminal is put right and the command ended before the program dies of the signal. (A
# sanitizer build leaves crashes to the sanitizer's own handlers.)
if ldd "$E2E_BIN" 2>/dev/null | grep -q libasan; then
  echo "# a crash while a print waits: not in a sanitizer build"
else
  pid_file="$E2E_WORK/command.pid.SEGV"
  start_with_memo "|echo \$\$ > '$pid_file'; exec sleep 100"
  open_memo
  e2e_keys F5
  e2e_wait_file "$pid_file" || e2e_bail "the crash: the print command did not start"
  sleep 0.5
  kill -SEGV "$E2E_PID"
  e2e_wait_exit 5 && check_eq "the crash: status 128 + SIGSEGV" "$((128 + $(kill -l SEGV)))" "$E2E_STATUS"
  check_modes_restored "the crash"
  command_pid="$(<"$pid_file")"
  check "the crash: the print command is gone" e2e_poll 2 bash -c "! kill -0 $command_pid 2>/dev/null"
  kill -KILL "$command_pid" 2>/dev/null
fi

# ---- Signals whose default would kill the program without a word ----------------------------
# Each ends it as a termination signal does; a broken pipe is no reason to end at all.
for sig in USR1 USR2 ALRM; do
  start_with_memo ""
  kill "-$sig" "$E2E_PID"
  if e2e_wait_exit 5; then
    check_eq "SIG$sig: status 128 + SIG$sig" "$((128 + $(kill -l "$sig")))" "$E2E_STATUS"
  else
    check "SIG$sig ends the program" false
  fi
  check_modes_restored "SIG$sig"
done
start_with_memo ""
kill -PIPE "$E2E_PID"
sleep 0.5
check "SIGPIPE leaves the program running" test ! -e "$E2E_CTL/status"
e2e_quit "and F7 still quits"

# ---- A pipe under the data file's name ---------------------------------------------------------
# The save must not wait for a writer at the pipe's other end.
e2e_start xterm-256color C.UTF-8
e2e_wait_for 22 3 "F1 > View Memo" || e2e_bail "the main menu does not appear"
mkfifo "$E2E_CWD/Zimvel.Txt"
e2e_keys F3
e2e_wait_for 7 3 "Enter Memo Title:" || e2e_bail "no memo entry"
e2e_keys -l "Title"
e2e_keys Enter
e2e_keys -l "**"
e2e_keys Enter
e2e_wait_for 22 4 "F2 > Edit Memo" || e2e_bail "no composing bar"
e2e_keys F4
check "a pipe as the data file is refused" \
  e2e_wait_text "Path/File access error in line No line number in module ZIMVEL" 5
e2e_keys x
e2e_wait_exit && check_eq "the refused pipe: status 255 after the report" 255 "$E2E_STATUS"
check "the pipe is left as it was" test -p "$E2E_CWD/Zimvel.Txt"

e2e_finish
