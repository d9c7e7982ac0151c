#!/usr/bin/env bash
# `zimvel add` and `zimvel import` killed part-way on a slow file system: on a FUSE
# pass-through that takes 50 ms over each 4 KiB written (lib/slow_fs.py), the one write() of
# a 50 KB memo (or of 20 memos imported) lands in many steps, and a kill -9 a moment after the
# command starts leaves part of it. The data file is a link into that file system. The next
# `zimvel add` puts the file back from the rollback record first, so the memo it adds is read
# whole, after the memos of before: nothing is swallowed by half a memo. Before it, `list` and
# `export` show the memos of before, not the part on the disk. Skips (77) where
# FUSE cannot be mounted.
# Usage: command_slow_disk_kill.sh PATH-TO-ZIMVEL
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
e2e_init "${1-}"

# shellcheck source=tests/faults/lib/slow_disk.bash
source "$FAULTS_LIB/slow_disk.bash"

old="$E2E_WORK/old"
faults_memo_bytes "Alpha" "a1" >"$old"
faults_memo_bytes "Next" "n1" >"$E2E_WORK/next"
# What each command is given, and the data file it would make whole.
for ((n = 1; n <= 200; n++)); do printf 'line %03d %0241d\n' "$n" 0; done >"$E2E_WORK/add.in"
{ cat "$old"; printf 'Big\r\n'; sed 's/$/\r/' "$E2E_WORK/add.in"; printf '**\r\n'; } \
  >"$E2E_WORK/add.whole"
{
  echo '['
  for ((m = 1; m <= 20; m++)); do
    printf '  {"number": %d, "title": "Imported %d", "lines": [' "$m" "$m"
    for ((n = 1; n <= 10; n++)); do printf '%s"line %03d %0241d"' "$([[ $n == 1 ]] || echo ', ')" "$n" 0; done
    printf ']}%s\n' "$([[ $m == 20 ]] || echo ,)"
  done
  echo ']'
} >"$E2E_WORK/import.in"
{
  cat "$old"
  for ((m = 1; m <= 20; m++)); do
    printf 'Imported %d\r\n' "$m"
    for ((n = 1; n <= 10; n++)); do printf 'line %03d %0241d\r\n' "$n" 0; done
    printf '**\r\n'
  done
} >"$E2E_WORK/import.whole"

run=0
for command in add import; do
  words=(add Big)
  [[ "$command" == import ]] && words=(import)
  cut_short=0
  for delay in 0.4 0.3 0.5 0.6; do
    run=$((run + 1))
    cwd="$E2E_WORK/cwd.$run"
    mkdir -p "$cwd"
    rm -f "$slow/Zimvel.Txt" "$slow/.Zimvel.Txt.undo"
    cp "$old" "$slow/Zimvel.Txt"
    ln -s "$slow/Zimvel.Txt" "$cwd/Zimvel.Txt"
    "$E2E_BIN" -C "$cwd" "${words[@]}" <"$E2E_WORK/$command.in" >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    # The bytes that reached the disk beneath (the mount's own size may lag behind).
    size="$(stat -c %s "$backing/Zimvel.Txt")"
    if ((size > $(stat -c %s "$old") && size < $(stat -c %s "$E2E_WORK/$command.whole"))); then
      cut_short=1
      echo "# $command killed $delay s after it started: $size bytes of the data file written"
      break
    fi
  done
  check_eq "$command: a kill landed in the middle of the append" 1 "$cut_short"
  check "$command: the kill left the rollback record" test -e "$slow/.Zimvel.Txt.undo"

  # Readers before the next writer, through a link of their own: the memos of before, not
  # the part on the disk.
  readers="$E2E_WORK/readers.$command"
  mkdir -p "$readers" "$E2E_WORK/old.dir"
  ln -s "$slow/Zimvel.Txt" "$readers/Zimvel.Txt"
  cp "$old" "$E2E_WORK/old.dir/Zimvel.Txt"
  faults_same_file "$command: list and export after the kill show the memos of before" \
    <(faults_read_by_commands "$readers") <(faults_read_by_commands "$E2E_WORK/old.dir")
  check "$command: the readers left the rollback record" test -e "$slow/.Zimvel.Txt.undo"

  # The next command, through the same link, adds another memo.
  next="$E2E_WORK/cwd.next.$command"
  mkdir -p "$next"
  ln -s "$slow/Zimvel.Txt" "$next/Zimvel.Txt"
  printf 'n1\n' | timeout 60 "$E2E_BIN" -C "$next" add Next 2>"$E2E_WORK/next.err"
  check_eq "$command: the next add ends with status 0" 0 "$?"
  faults_same_file "$command: the next add found the data file as it was before the kill" \
    "$slow/Zimvel.Txt" <(cat "$old" "$E2E_WORK/next")
  check "$command: no rollback record is left" test ! -e "$slow/.Zimvel.Txt.undo"
  check "$command: the link is still a link" test -L "$next/Zimvel.Txt"
done
e2e_finish
