#!/usr/bin/env bash
# The commands from the shell with the real binary, no terminal anywhere: the bad command
# lines (status 2 and a usage line), the data file missing, unreadable, a directory or empty
# (status 1 and a message), -C with a missing directory, a reader that closes the pipe early,
# the JSON parsed by Python, the text copy byte for byte, and the two forms of text out.
# Usage: shell_commands.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

# run DIR LOCALE ARGS...: the program in DIR; sets status, out (a file) and err (text).
run=0
run() {
  local dir="$1" locale="$2"
  shift 2
  run=$((run + 1))
  out="$E2E_WORK/out.$run"
  (cd "$dir" && LC_ALL="$locale" timeout 20 "$E2E_BIN" "$@" </dev/null >"$out" \
    2>"$E2E_WORK/err.$run")
  status=$?
  err="$(cat "$E2E_WORK/err.$run")"
}

memos="$E2E_WORK/memos"
mkdir -p "$memos"
printf 'Shopping\r\nMilk\r\n\r\n  Bread\r\n**\r\nCaf\202 \360\r\nline\r\n**\r\n' \
  >"$memos/Zimvel.Txt"

# ---- Bad command lines: status 2, one message and the usage line on stderr -----------------
bad_command_lines=(
  "bogus" "LIST" "list extra" "show" "show 0" "show 2.5" "show x" "show -1" "show 1 x"
  "find" "find -x milk" "find a b" "export --format=csv" "export json" "help bogus" "-C"
  "--directory" "--help extra" "sync origin"
)
for command_line in "${bad_command_lines[@]}"; do
  read -ra words <<<"$command_line"
  run "$memos" C.UTF-8 "${words[@]}"
  check_eq "'$command_line': status 2" 2 "$status"
  check_match "'$command_line': a message, then the usage" $'^zimvel: [^\n]+\nUsage: zimvel ' "$err"
  check_eq "'$command_line': nothing on stdout" "" "$(cat "$out")"
done

# ---- Help and version ----------------------------------------------------------------------
for command_line in "help" "--help" "help list" "list --help" "show --help" "help find" \
  "find -i --help" "export --help" "help sync" "sync -h"; do
  read -ra words <<<"$command_line"
  run "$memos" C.UTF-8 "${words[@]}"
  check_eq "'$command_line': status 0" 0 "$status"
  check_match "'$command_line': the usage on stdout" '^Usage: zimvel' "$(cat "$out")"
  check_eq "'$command_line': nothing on stderr" "" "$err"
done
run "$memos" C.UTF-8 help export
check_match "help export: an example" 'Examples?:' "$(cat "$out")"

# ---- The data file missing, a directory, empty, unreadable ---------------------------------
missing="$E2E_WORK/missing" directory="$E2E_WORK/directory" empty="$E2E_WORK/empty"
mkdir -p "$missing" "$directory/Zimvel.Txt" "$empty"
: >"$empty/Zimvel.Txt"
for command in "list" "show 1" "find Milk" "export" "export --format=text"; do
  read -ra words <<<"$command"
  run "$missing" C.UTF-8 "${words[@]}"
  check_eq "$command, no data file: status 1" 1 "$status"
  check_eq "$command, no data file: the message, where and how to look elsewhere" \
    "zimvel: Zimvel.Txt: File not found (looked for in $missing; choose another directory with -C DIR or ZIMVEL_DIR=DIR)" \
    "$err"
  check_eq "$command, no data file: nothing out" "" "$(cat "$out")"
  check_eq "$command, no data file: none made" "" "$(ls -A "$missing")"
  run "$directory" C.UTF-8 "${words[@]}"
  check_eq "$command, a directory: status 1" 1 "$status"
  check_eq "$command, a directory: the message" "zimvel: Zimvel.Txt: Path/File access error" "$err"
  run "$empty" C.UTF-8 "${words[@]}"
  check_eq "$command, an empty file: status 1" 1 "$status"
  if [[ "$command" == find* ]]; then
    check_eq "$command, an empty file: no match, no message" "" "$err"
  else
    check_eq "$command, an empty file: the message" "zimvel: Zimvel.Txt: no memo in it" "$err"
  fi
done

# Unreadable: as root, through a user that permissions apply to.
unreadable="$E2E_WORK/unreadable"
mkdir -p "$unreadable"
cp "$memos/Zimvel.Txt" "$unreadable/"
chmod 000 "$unreadable/Zimvel.Txt"
as_user=()
if ((EUID == 0)); then
  chmod 755 "$E2E_WORK" "$unreadable"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
if "${as_user[@]}" true 2>/dev/null; then
  (cd "$unreadable" && "${as_user[@]}" "$E2E_BIN" list >"$E2E_WORK/unreadable.out" \
    2>"$E2E_WORK/unreadable.err")
  check_eq "an unreadable data file: status 1" 1 "$?"
  check_eq "an unreadable data file: the message" "zimvel: Zimvel.Txt: Path/File access error" \
    "$(cat "$E2E_WORK/unreadable.err")"
else
  echo "# skipped: no way to read as a user whom permissions bind"
fi

# ---- -C DIR ----------------------------------------------------------------------------------
run "$missing" C.UTF-8 -C "$memos" list
check_eq "-C DIR: that directory's memos" $'1\tShopping\n2\tCafé ≡' "$(cat "$out")"
run "$missing" C.UTF-8 --directory="$memos" show 1
check_eq "--directory=DIR: that directory's memo" $'Shopping\nMilk\n\n  Bread' "$(cat "$out")"
run "$E2E_WORK" C.UTF-8 -C memos -C ../memos list
check_eq "-C twice: the second from the first" 0 "$status"
for args in "-C nowhere list" "-C nowhere" "--directory=nowhere export"; do
  read -ra words <<<"$args"
  run "$missing" C.UTF-8 "${words[@]}"
  check_eq "'$args': status 1" 1 "$status"
  check_eq "'$args': the message" "zimvel: nowhere: Path not found" "$err"
done

# ---- Text out: Unicode under a UTF-8 locale, the bytes under any other ----------------------
run "$memos" C.UTF-8 show 2
check_eq "show under UTF-8: the characters the screen shows" $'Café ≡\nline' "$(cat "$out")"
run "$memos" C show 2
check "show under C: the bytes" cmp -s "$out" <(printf 'Caf\202 \360\nline\n')
run "$memos" C.UTF-8 show 2 1
check_eq "show N...: each in the order given" $'Café ≡\nline\nShopping\nMilk\n\n  Bread' "$(cat "$out")"
run "$memos" C.UTF-8 show 1 3
check_eq "show of a memo that is not there: status 1" 1 "$status"
check_eq "show of a memo that is not there: the message" "zimvel: no memo 3 in Zimvel.Txt" "$err"
check_eq "show of a memo that is not there: the others shown" $'Shopping\nMilk\n\n  Bread' \
  "$(cat "$out")"
run "$memos" C.UTF-8 find -i café
check_eq "find of a non-ASCII text" $'2\tCafé ≡' "$(cat "$out")"
run "$memos" C.UTF-8 find €
check_eq "find of a text CP437 cannot hold: status 1" 1 "$status"
check_eq "find of a text CP437 cannot hold: no message" "" "$err"

# ---- export ----------------------------------------------------------------------------------
for locale in C C.UTF-8; do
  run "$memos" "$locale" export --format=text
  check "export --format=text under $locale: the data file's bytes" cmp -s "$out" \
    "$memos/Zimvel.Txt"
done
# Every byte a line can hold (not NUL, Ctrl-Z or the line ends) in one title and one line.
every="$E2E_WORK/every"
mkdir -p "$every"
e2e_line_bytes >"$E2E_WORK/bytes"
{
  cat "$E2E_WORK/bytes"
  printf '\r\n'
  cat "$E2E_WORK/bytes"
  printf '\r\n**\r\n'
} >"$every/Zimvel.Txt"
for locale in C C.UTF-8; do
  run "$every" "$locale" export
  check "export under $locale: JSON that parses" python3 -m json.tool "$out" /dev/null
  check "export under $locale: each byte its own character" python3 -c '
import json, sys
memos = json.load(open(sys.argv[1], encoding="utf-8"))
title, line = memos[0]["title"], memos[0]["lines"][0]
assert memos[0]["number"] == 1 and title == line, memos
assert len(title) == 252 and len(set(title)) == 252, len(title)
assert all(ord(c) >= 32 for c in title), "a control character"
' "$out"
done
run "$memos" C.UTF-8 export --format=markdown
check_eq "export --format=markdown" $'## Shopping\n\nMilk\n\n  Bread\n\n## Café ≡\n\nline' \
  "$(cat "$out")"

# ---- A reader that closes the pipe early ----------------------------------------------------
big="$E2E_WORK/big"
mkdir -p "$big"
awk 'BEGIN { for (i = 1; i <= 200000; i++) printf "Memo %d\r\nits line\r\n**\r\n", i }' \
  >"$big/Zimvel.Txt"
for command in "list" "export" "find Memo" "show 1 2 3"; do
  read -ra words <<<"$command"
  for pipe in default ignored; do
    (
      cd "$big" || exit
      [[ "$pipe" == ignored ]] && trap '' PIPE
      "$E2E_BIN" "${words[@]}" 2>"$E2E_WORK/pipe.err" | head -c 10 >/dev/null
      echo "${PIPESTATUS[0]}" >"$E2E_WORK/pipe.status"
    )
    check_eq "$command | head, SIGPIPE $pipe: status 0" 0 "$(cat "$E2E_WORK/pipe.status")"
    check_eq "$command | head, SIGPIPE $pipe: no message" "" "$(cat "$E2E_WORK/pipe.err")"
  done
done
(cd "$big" && trap '' PIPE && "$E2E_BIN" list 2>/dev/null | head -1 >/dev/null
 echo "${PIPESTATUS[0]}" >"$E2E_WORK/pipe.status")
check_eq "list | head -1 with SIGPIPE ignored: status 0" 0 "$(cat "$E2E_WORK/pipe.status")"

# ---- A full disk -------------------------------------------------------------------------------
if [[ -w /dev/full ]]; then
  (cd "$memos" && "$E2E_BIN" list >/dev/full 2>"$E2E_WORK/full.err")
  check_eq "list into a full disk: status 1" 1 "$?"
  check_eq "list into a full disk: the message" "zimvel: standard output: Disk full" \
    "$(cat "$E2E_WORK/full.err")"
fi

e2e_finish
