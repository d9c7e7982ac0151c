#!/usr/bin/env bash
# What the commands say, with the real binary and no terminal: add and import name what they
# added on stderr (stdout empty), a memo number that names no memo is named as typed, a
# missing data file names where it was looked for, an unknown command names the nearest one,
# -h is --help, remove on a read-only data file gives the reason, and ZIMVEL_DIR stands for a
# missing -C, for the commands and the screens.
# Usage: command_messages.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

# run DIR ARGS...: the program in DIR with stdin from $input (empty when unset), under a UTF-8
# locale and without ZIMVEL_DIR unless the caller exports it; sets status, out and err.
run() {
  local dir="$1"
  shift
  (cd "$dir" && printf '%s' "${input-}" | LC_ALL=C.UTF-8 timeout 20 "$E2E_BIN" "$@" \
    >"$E2E_WORK/out" 2>"$E2E_WORK/err")
  status=$?
  out="$(cat "$E2E_WORK/out")"
  err="$(cat "$E2E_WORK/err")"
}
unset ZIMVEL_DIR

memos="$E2E_WORK/memos"
mkdir -p "$memos"

# ---- add and import say what they added ----------------------------------------------------------
input=$'milk\nbread\n' run "$memos" add Shopping
check_eq "add into no data file: said on stderr" "0 Added memo 1: Shopping" "$status $err"
check_eq "add: nothing on stdout" "" "$out"
input=$'Caf\u00e9\nline\n' run "$memos" add
check_eq "add, the title from stdin: said in the locale's text" "0 Added memo 2: Café" "$status $err"
# A last memo left open and a stray line after it: the number is still the one list gives.
printf 'Open\r\nno end line' >>"$memos/Zimvel.Txt"
input=$'x\n' run "$memos" add Third
check_eq "add after an open memo: the number list gives it" "Added memo 4: Third" "$err"
check_eq "add after an open memo: list agrees" "4	Third" "$(cd "$memos" && "$E2E_BIN" list | tail -1)"
(cd "$memos" && "$E2E_BIN" export >"$E2E_WORK/four.json")
run "$memos" import "$E2E_WORK/four.json"
check_eq "import of four memos: said" "0 Imported 4 memos: 5 to 8" "$status $err"
check_eq "import: nothing on stdout" "" "$out"
check_eq "import: list agrees" "8	Third" "$(cd "$memos" && "$E2E_BIN" list | tail -1)"
input='[{"title": "One", "lines": []}]' run "$memos" import
check_eq "import of one memo: said" "0 Imported 1 memo: 9" "$status $err"
input='[]' run "$memos" import
check_eq "import of no memo: said" "0 Imported 0 memos" "$status $err"
unset input

# ---- A memo number that names no memo, as typed ----------------------------------------------------
for command in show edit remove print; do
  EDITOR=true ZIMVEL_PRINTER="$E2E_WORK/printed" run "$memos" "$command" 99999999999999999999
  check_eq "$command 99999999999999999999: named as typed" \
    "1 zimvel: no memo 99999999999999999999 in Zimvel.Txt" "$status $err"
done
run "$memos" show 1 0010
check_eq "show 0010: named as typed" "1 zimvel: no memo 0010 in Zimvel.Txt" "$status $err"

# ---- A missing data file: where, and how to look elsewhere -----------------------------------------
missing="$E2E_WORK/missing"
mkdir -p "$missing"
for command in "list" "edit 1" "remove 1" "print 1"; do
  read -ra words <<<"$command"
  EDITOR=true ZIMVEL_PRINTER="$E2E_WORK/printed" run "$missing" "${words[@]}"
  check_eq "$command, no data file: where it was looked for" \
    "1 zimvel: Zimvel.Txt: File not found (looked for in $missing; choose another directory with -C DIR or ZIMVEL_DIR=DIR)" \
    "$status $err"
done
run "$E2E_WORK" -C missing list
check_match "-C missing list: the directory entered" "Zimvel.Txt: File not found \\(looked for in $missing;" "$err"
check_eq "a missing data file: none made" "" "$(ls -A "$missing")"

# ---- Unknown commands, -h ---------------------------------------------------------------------------
suggestions=("lst|list" "sohw|show" "exprot|export" "Find|find" "remvoe|remove" "imprt|import")
for entry in "${suggestions[@]}"; do
  run "$memos" "${entry%|*}"
  check_eq "'${entry%|*}': status 2" 2 "$status"
  check_match "'${entry%|*}': the nearest command" \
    "^zimvel: unknown command '${entry%|*}'; did you mean '${entry#*|}'\\?"$'\n'"Usage: zimvel " "$err"
done
run "$memos" frobnicate
check_eq "'frobnicate': no suggestion" "zimvel: unknown command 'frobnicate'" "$(head -1 <<<"$err")"
run "$memos" --help
whole="$out"
run "$memos" -h
check_eq "-h: the whole usage, as --help" "0 $whole" "$status $out"
run "$memos" help list
one="$out"
run "$memos" list -h
check_eq "list -h: the help of list" "0 $one" "$status $out"
check_match "--help names ZIMVEL_DIR" "ZIMVEL_DIR" "$whole"

# ---- remove on a read-only data file gives the reason --------------------------------------------
cp "$memos/Zimvel.Txt" "$E2E_WORK/before"
chmod a-w "$memos/Zimvel.Txt"
run "$memos" remove 1
check_eq "remove on a read-only data file: the reason" \
  "1 zimvel: Zimvel.Txt: Path/File access error (Zimvel.Txt: read-only (its owner has no write permission)); nothing was removed" \
  "$status $err"
check "remove on a read-only data file: nothing removed" cmp -s "$memos/Zimvel.Txt" "$E2E_WORK/before"
chmod u+w "$memos/Zimvel.Txt"

# ---- ZIMVEL_DIR --------------------------------------------------------------------------------------
elsewhere="$E2E_WORK/elsewhere"
mkdir -p "$elsewhere"
ZIMVEL_DIR="$memos" run "$elsewhere" list
check_eq "ZIMVEL_DIR: list reads its memos" "0 1	Shopping" "$status $(head -1 <<<"$out")"
ZIMVEL_DIR="$memos" input=$'x\n' run "$elsewhere" add Tenth
check_eq "ZIMVEL_DIR: add writes there" "0 Added memo 10: Tenth" "$status $err"
check_eq "ZIMVEL_DIR: nothing in the current directory" "" "$(ls -A "$elsewhere")"
printf 'Here\r\n**\r\n' >"$elsewhere/Zimvel.Txt"
ZIMVEL_DIR="$memos" run "$E2E_WORK" -C elsewhere list
check_eq "ZIMVEL_DIR with -C: -C wins" "1	Here" "$out"
ZIMVEL_DIR="" run "$elsewhere" list
check_eq "ZIMVEL_DIR empty: the current directory" "1	Here" "$out"
ZIMVEL_DIR="$E2E_WORK/nowhere" run "$elsewhere" list
check_eq "ZIMVEL_DIR of no directory: said" \
  "1 zimvel: $E2E_WORK/nowhere: Path not found (the directory ZIMVEL_DIR names)" "$status $err"
# The screens go there too: the directory is entered before the terminal is looked for.
ZIMVEL_DIR="$E2E_WORK/nowhere" run "$elsewhere"
check_eq "ZIMVEL_DIR for the screens: entered first" \
  "1 zimvel: $E2E_WORK/nowhere: Path not found (the directory ZIMVEL_DIR names)" "$status $err"
E2E_ENV=("ZIMVEL_DIR=$memos")
e2e_start xterm-256color C.UTF-8
e2e_wait_text "F7" || e2e_bail "the main menu"
e2e_keys F1
check "ZIMVEL_DIR for the screens: F1 lists its memos" e2e_wait_text "Shopping"
e2e_keys F7
e2e_wait_exit
E2E_ENV=()

e2e_finish
