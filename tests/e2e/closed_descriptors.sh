#!/usr/bin/env bash
# The commands started with standard input, output or error closed, as a careless caller or a
# daemon may start them: the program's own files never take those numbers, so no message or
# output lands in the data file. Under a file-size limit that refuses the append (a full disk
# does the same) the change fails with status 1 and the data file keeps its bytes; a change
# that goes through writes exactly its memo.
# Usage: closed_descriptors.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

memos="$E2E_WORK/memos"
mkdir -p "$memos" "$E2E_WORK/tmp" "$E2E_WORK/source"
printf 'Keep\r\nthis\r\n**\r\n' >"$E2E_WORK/original"
for ((i = 1; i <= 60; i++)); do printf 'Memo %d\r\nsome line of text here\r\n**\r\n' "$i"; done \
  >"$E2E_WORK/source/Zimvel.Txt"
"$E2E_BIN" -C "$E2E_WORK/source" export >"$E2E_WORK/big.json" ||
  e2e_bail "the export to import does not come"
(($(stat -c %s "$E2E_WORK/big.json") > 2048)) || e2e_bail "the import is too small to be refused"
printf 'Keep\r\nTHIS\r\n**\r\n' >"$E2E_WORK/edited"

# An editor that says something on its standard output and error, as editors do, and writes its
# change into the file it was given: it gets the same standard descriptors.
# shellcheck disable=SC2016  # expanded by the editor's shell
in_place_editor='sh -c '\''echo out && echo err >&2 && sed s/this/THIS/ "$1" >"$1.x" && cat "$1.x" >"$1" && rm "$1.x"'\'' sh'

# closed_run CLOSING ARGS...: the program in $memos with the descriptors CLOSING closes (shell
# redirections) and a file-size limit of 1 KiB; sets status.
closed_run() {
  local closing="$1" args=""
  shift
  printf -v args ' %q' "$@"
  EDITOR="$in_place_editor" TMPDIR="$E2E_WORK/tmp" timeout 20 bash -c \
    "ulimit -f 1; cd $(printf '%q' "$memos") && exec $(printf '%q' "$E2E_BIN")$args $closing"
  status=$?
}

# closing, the command, its status, and the data file after it (a file under $E2E_WORK).
cases=(
  "<&- >&- 2>&-|import $E2E_WORK/big.json|1|original"
  "<&- 2>&-|import $E2E_WORK/big.json|1|original"
  ">&- 2>&-|import $E2E_WORK/big.json|1|original"
  "2>&-|import $E2E_WORK/big.json|1|original"
  "<&- >&- 2>&-|edit 1|0|edited"
  ">&- 2>&-|edit 1|0|edited"
  ">&-|edit 1|0|edited"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r closing command expected after <<<"$entry"
  read -ra words <<<"$command"
  cp "$E2E_WORK/original" "$memos/Zimvel.Txt"
  closed_run "$closing" "${words[@]}"
  name="'${command/$E2E_WORK\//}' with $closing"
  check_eq "$name: status $expected" "$expected" "$status"
  check "$name: the data file as the $after one, byte for byte" cmp -s "$memos/Zimvel.Txt" \
    "$E2E_WORK/$after"
  check_eq "$name: nothing else in the folder" "Zimvel.Txt" "$(ls -A "$memos")"
done

e2e_finish
