#!/usr/bin/env bash
# Memory running out: the real program under a limit on its address space (`ulimit -v`, set in
# the child) meets memos larger than the memory there is. Every command says "Out of memory"
# and ends with status 1, the screens show the failure report and end with status 255 after a
# key, and the data file is left byte for byte as it was, with nothing left beside it: a data
# file holding a line of 100 MB under 120,000 KiB (list, show, find, export, print, remove,
# edit, and add and F3's save after it as the last memo), an add of 40 MB and an import of 60 MB
# under a run of limits (each whole or nothing), and the list of 2,000,000 memos under 16,000 KiB.
# A sanitizer build reserves far more address space than any of these limits: skipped there.
# Usage: out_of_memory.sh PATH-TO-ZIMVEL
# shellcheck source=tests/e2e/lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib/tmux.bash"
e2e_init "${1-}"

if ldd "$E2E_BIN" 2>/dev/null | grep -qE 'lib(asan|tsan|msan)'; then
  echo "# a sanitizer build cannot run under ulimit -v (its shadow memory is reserved at start): skipped"
  exit 77
fi

# limited KIB DIR ARGS...: the program in DIR with its address space limited to KIB; stdin from
# $input_file (else empty), stdout to $E2E_WORK/out; sets status and err.
limited() {
  local kib="$1" dir="$2"
  shift 2
  # shellcheck disable=SC2016  # expanded by the child shell
  (cd "$dir" && LC_ALL=C.UTF-8 timeout 60 bash -c 'ulimit -v "$0" && exec "$@"' "$kib" "$E2E_BIN" "$@" \
    <"${input_file:-/dev/null}" >"$E2E_WORK/out" 2>"$E2E_WORK/err")
  status=$?
  err="$(cat "$E2E_WORK/err")"
}

# What is in DIR besides the data file.
beside() { (cd "$1" && find . -mindepth 1 ! -name Zimvel.Txt | sort | tr '\n' ' '); }

work="$E2E_WORK/memos"
mkdir -p "$work"
limited 120000 "$work" --version
[[ "$status" == 0 ]] || e2e_bail "the program does not start under ulimit -v 120000: $err"

# ---- A line of 100 MB ------------------------------------------------------------------------------
huge_inside="$E2E_WORK/huge_inside"
huge_last="$E2E_WORK/huge_last"
{
  printf 'Small\r\nline\r\n**\r\nHuge\r\n'
  head -c 100000000 /dev/zero | tr '\0' x
  printf '\r\n**\r\nAfter\r\nend\r\n**\r\n'
} >"$huge_inside"
# The append completes the last memo first, and must read it to know how it ends.
{
  printf 'Small\r\nline\r\n**\r\nHuge\r\n'
  head -c 100000000 /dev/zero | tr '\0' x
} >"$huge_last"

# An editor that changes the text, so that the edit has something to write.
editor="$E2E_WORK/editor.sh"
# shellcheck disable=SC2016  # the editor's own argument
printf '#!/bin/sh\nprintf "more\\n" >>"$1"\n' >"$editor"
chmod +x "$editor"
export EDITOR="$editor" ZIMVEL_PRINTER="$E2E_WORK/printed"
export TMPDIR="$E2E_WORK/tmp"
mkdir -p "$TMPDIR"

# file|args|what follows "Out of memory"
cases=(
  "inside|list|"
  "inside|show 2|"
  "inside|find zzz|"
  "inside|find -n x|"
  "inside|export|"
  "inside|export --format markdown|"
  "inside|print 2|"
  "inside|remove 1|; nothing was removed"
  "inside|remove 3|"
  "inside|edit 1|; nothing was written; the text is kept in "
  "inside|edit 3|"
  "last|add New|; nothing was written"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r which command tail <<<"$entry"
  if [[ "$which" == last ]]; then
    source_file="$huge_last" name="$command (the 100 MB line in the last memo)"
  else
    source_file="$huge_inside" name="$command (the 100 MB line in memo 2)"
  fi
  cp "$source_file" "$work/Zimvel.Txt"
  rm -rf "$TMPDIR"/*  # the private folders of the edits before
  read -ra words <<<"$command"
  input_file=""
  [[ "${words[0]}" == add ]] && input_file="$E2E_WORK/one_line" && printf 'a line\n' >"$input_file"
  limited 120000 "$work" "${words[@]}"
  check_eq "$name: status 1" 1 "$status"
  check_eq "$name: the message" "zimvel: Zimvel.Txt: Out of memory$tail" "${err%%"$TMPDIR"*}"
  check "$name: the data file as it was" cmp -s "$source_file" "$work/Zimvel.Txt"
  check_eq "$name: nothing beside it" "" "$(beside "$work")"
  if [[ "$command" == "edit 1" ]]; then
    kept="${err##* kept in }"
    check_eq "$name: the edited text kept" "Small
line
more" "$(cat "$kept" 2>/dev/null)"
  fi
done
unset input_file

# ---- The screens: F1 over the line, F3's save after it ----------------------------------------------
# run_screen NAME DATA-FILE STEPS: the program under the limit over a copy of DATA-FILE, the
# function STEPS pressing the keys from the main menu on; then the report, a key, the end.
run_screen() {
  local name="$1" source_file="$2" steps="$3"
  local program="$E2E_BIN"
  E2E_BIN=/bin/bash
  # shellcheck disable=SC2016  # expanded by the pane's shell
  e2e_start xterm-256color C.UTF-8 -- -c 'ulimit -v 120000 && exec "$0"' "$program"
  E2E_BIN="$program"
  e2e_wait_for 22 3 "F1 > View Memo" || e2e_bail "$name: no main menu under the limit"
  cp "$source_file" "$E2E_CWD/Zimvel.Txt"
  "$steps" "$name"
  if e2e_wait_text "Press any key to return to system" 30; then
    check "$name: the failure report" _e2e_screen_has \
      "Out of memory in line No line number in module ZIMVEL   at address "
    e2e_keys x
  else
    check "$name: the failure report" false
  fi
  e2e_wait_exit 10
  check_eq "$name: status 255" 255 "$E2E_STATUS"
  check_match "$name: the failure on standard error" \
    "^zimvel: Out of memory in line No line number in module ZIMVEL   at address [0-9A-F]{4}:[0-9A-F]{4}$" \
    "$(cat "$E2E_CTL/stderr")"
  check "$name: the data file as it was" cmp -s "$source_file" "$E2E_CWD/Zimvel.Txt"
  check_eq "$name: nothing beside it" "" "$(beside "$E2E_CWD")"
}
view_memos() { e2e_keys F1; }
save_memo() {
  e2e_keys F3
  e2e_wait_text "Enter Memo Title:" || e2e_bail "$1: no title prompt"
  e2e_keys N e w Enter
  e2e_wait_text "1 > " || e2e_bail "$1: no line prompt"
  e2e_keys b o d y Enter '*' '*' Enter
  e2e_wait_text "F4 > Save Memo" || e2e_bail "$1: no composing bar"
  e2e_keys F4
}
run_screen "F1 over a 100 MB line" "$huge_inside" view_memos
run_screen "F3 and F4 after a 100 MB last line" "$huge_last" save_memo
rm -f "$huge_inside" "$huge_last"

# ---- Appends of 40 and 60 MB under a run of limits: whole or nothing -------------------------------
# From too little memory for the text to be read, through too little for it to be written, to
# enough: each run either adds it all or says so and leaves the file as it was. (Import's text
# is gathered just short of a power of two, so that its write needs more than its gathering.)
base="$E2E_WORK/base"
printf 'A\r\nline\r\n**\r\n' >"$base"
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "%01000d\n", i }' >"$E2E_WORK/add_input"
awk 'BEGIN {
  printf "["
  for (m = 0; m < 600; m++) {
    if (m) printf ","
    printf "{\"title\": \"M%d\", \"lines\": [", m
    for (i = 0; i < 100; i++) printf "%s\"%01000d\"", i ? "," : "", i
    printf "]}"
  }
  printf "]"
}' >"$E2E_WORK/memos.json"
for command in "add Big" "import $E2E_WORK/memos.json"; do
  read -ra words <<<"$command"
  input_file="$E2E_WORK/add_input"  # read by add only
  cp "$base" "$work/Zimvel.Txt"
  limited 4000000 "$work" "${words[@]}"
  [[ "$status" == 0 ]] || e2e_bail "${words[0]} without a tight limit: $err"
  whole="$E2E_WORK/whole"
  cp "$work/Zimvel.Txt" "$whole"
  outcomes=""
  refused_writing=0
  for ((kib = 60000; kib <= 300000; kib += 20000)); do
    cp "$base" "$work/Zimvel.Txt"
    limited "$kib" "$work" "${words[@]}"
    if [[ "$status" == 0 ]] && cmp -s "$whole" "$work/Zimvel.Txt"; then
      outcomes+="$kib:whole "
    elif [[ "$status" == 1 && "$err" == "zimvel: Zimvel.Txt: Out of memory"* ]] &&
      cmp -s "$base" "$work/Zimvel.Txt" && [[ -z "$(beside "$work")" ]]; then
      outcomes+="$kib:none "
      [[ "$err" == *"; nothing was written" ]] && refused_writing=$((refused_writing + 1))
    else
      outcomes+="$kib:BROKEN(status $status, $(stat -c %s "$work/Zimvel.Txt") bytes, $err) "
    fi
  done
  echo "# ${words[0]}: $outcomes"
  check_eq "${words[0]} under each limit: whole or nothing" "" \
    "$(tr ' ' '\n' <<<"$outcomes" | grep -v -e ':whole$' -e ':none$' -e '^$')"
  check_match "${words[0]}: some limit is too small" ":none " "$outcomes"
  check_match "${words[0]}: some limit is large enough" ":whole " "$outcomes"
  check "${words[0]}: some limit refused the change itself (nothing was written)" \
    test "$refused_writing" -gt 0
done
unset input_file

# ---- The list of 2,000,000 memos under 16,000 KiB ---------------------------------------------------
awk 'BEGIN { for (i = 1; i <= 2000000; i++) printf "Memo %d\r\nbody\r\n**\r\n", i }' >"$work/Zimvel.Txt"
cp "$work/Zimvel.Txt" "$E2E_WORK/many"
limited 16000 "$work" list
if [[ "$status" == 0 ]]; then
  check_eq "list of 2,000,000 memos under 16,000 KiB: all listed" "2000000	Memo 2000000" \
    "$(tail -1 "$E2E_WORK/out")"
else
  check_eq "list of 2,000,000 memos under 16,000 KiB: refused as such" \
    "1 zimvel: Zimvel.Txt: Out of memory" "$status $err"
fi
check "list of 2,000,000 memos: the data file as it was" cmp -s "$E2E_WORK/many" "$work/Zimvel.Txt"

e2e_finish
