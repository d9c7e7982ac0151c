#!/usr/bin/env bash
# A save killed part-way on a slow file system: on a FUSE pass-through that takes 50 ms over
# each 4 KiB written (lib/slow_fs.py, standing in for a network disk or a synced folder), one
# write() of a 50 KB memo lands in many steps, and a kill -9 0.4 s after F4 leaves part of it.
# The data file is a link into that file system. Until a writer comes, `list` and `export`
# show the memos of before, not the part on the disk. The next program's save puts the file back
# from the rollback record first, so the memo saved then is read whole, after the memos of
# before: nothing is swallowed by half a memo. Skips (77) where FUSE cannot be mounted.
# Usage: slow_disk_kill.sh PATH-TO-ZIMVEL
# shellcheck source=tests/faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
e2e_init "${1-}"

# shellcheck source=tests/faults/lib/slow_disk.bash
source "$FAULTS_LIB/slow_disk.bash"

old="$E2E_WORK/old"
faults_memo_bytes "Alpha" "a1" >"$old"
big_lines=()
for ((n = 1; n <= 200; n++)); do big_lines+=("$(printf 'line %03d %0241d' "$n" 0)"); done
faults_memo_bytes "Next" "n1" >"$E2E_WORK/next"
{ cat "$old"; faults_memo_bytes "Big" "${big_lines[@]}"; } >"$E2E_WORK/with_big"
cut_short=0
for delay in 0.4 0.3 0.5 0.6; do
  cp "$old" "$slow/Zimvel.Txt"
  faults_start
  faults_main_menu || e2e_bail "the main menu does not appear"
  ln -s "$slow/Zimvel.Txt" "$E2E_CWD/Zimvel.Txt"
  faults_compose "Big" "${big_lines[@]}" || e2e_bail "the memo cannot be typed"
  e2e_keys F4
  sleep "$delay"
  kill -KILL "$E2E_PID"
  faults_end
  size="$(stat -c %s "$slow/Zimvel.Txt")"
  if ((size > $(stat -c %s "$old") && size < $(stat -c %s "$E2E_WORK/with_big"))); then
    cut_short=1
    echo "# killed $delay s after F4: $size bytes of the data file written"
    break
  fi
done
check_eq "a kill landed in the middle of the append" 1 "$cut_short"
check "the kill left the rollback record" test -e "$slow/.Zimvel.Txt.undo"

# Readers before the next writer, through a link of their own: the memos of before, not the
# part of the big one on the disk.
mkdir -p "$E2E_WORK/readers" "$E2E_WORK/old.dir"
ln -s "$slow/Zimvel.Txt" "$E2E_WORK/readers/Zimvel.Txt"
cp "$old" "$E2E_WORK/old.dir/Zimvel.Txt"
faults_same_file "list and export after the kill show the memos of before" \
  <(faults_read_by_commands "$E2E_WORK/readers") <(faults_read_by_commands "$E2E_WORK/old.dir")
check "the readers left the rollback record" test -e "$slow/.Zimvel.Txt.undo"

# The next program, through the same link, saves another memo.
faults_start
faults_main_menu || e2e_bail "the next program's main menu does not appear"
ln -s "$slow/Zimvel.Txt" "$E2E_CWD/Zimvel.Txt"
faults_compose "Next" "n1" || e2e_bail "the next memo cannot be typed"
e2e_keys F4
faults_await 22 12 "{{ Data Saved In File" 60 || e2e_bail "the next save does not end"
e2e_keys Home
faults_main_menu
e2e_keys F7
faults_end
faults_same_file "the next save found the data file as it was before the kill" \
  "$slow/Zimvel.Txt" <(cat "$old" "$E2E_WORK/next")
check "no rollback record is left" test ! -e "$slow/.Zimvel.Txt.undo"
check "the link is still a link" test -L "$E2E_CWD/Zimvel.Txt"
e2e_finish
