#!/usr/bin/env bash
# The commands that change the data file, with the real binary and no terminal: their bad
# command lines (status 2), a refusal of each kind (status 1, the data file byte for byte as it
# was), add creating the file, export then import into an empty directory giving the same file,
# remove by number and title, edit with small editors (changed, unchanged, failed, refused, and
# the memo removed by another command while the editor runs), and print into a file.
# Usage: change_commands.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

# run DIR INPUT ARGS...: the program in DIR, INPUT on its stdin, under a UTF-8 locale; sets
# status, out and err (texts).
run() {
  local dir="$1" input="$2"
  shift 2
  (cd "$dir" && printf '%s' "$input" | LC_ALL=C.UTF-8 TMPDIR="$E2E_WORK/tmp" timeout 20 \
    "$E2E_BIN" "$@" >"$E2E_WORK/out" 2>"$E2E_WORK/err")
  status=$?
  out="$(cat "$E2E_WORK/out")"
  err="$(cat "$E2E_WORK/err")"
}
mkdir -p "$E2E_WORK/tmp"
kept_files() { ls -A "$E2E_WORK/tmp"; }

memos="$E2E_WORK/memos"
mkdir -p "$memos"
printf 'Shopping\r\nMilk\r\n**\r\nCaf\202\r\nline \360\r\n**\r\nLast\r\nend\r\n**\r\n' >"$memos/Zimvel.Txt"
cp "$memos/Zimvel.Txt" "$E2E_WORK/original"

# ---- Bad command lines -------------------------------------------------------------------------
for command_line in "add a b" "add -x" "edit" "edit 0" "edit 1 2" "edit x" "remove" "remove 1.5" \
  "remove 1 --title" "remove 1 --bogus" "import a b" "import --x" "print" "print 0" \
  "print --feed 1" "print 1 2" "print --bogus"; do
  read -ra words <<<"$command_line"
  run "$memos" "" "${words[@]}"
  check_eq "'$command_line': status 2" 2 "$status"
  check_match "'$command_line': a message, then the usage" $'^zimvel: [^\n]+\nUsage: zimvel ' "$err"
done
check "bad command lines: the data file untouched" cmp -s "$memos/Zimvel.Txt" "$E2E_WORK/original"
for command in add edit remove import print; do
  run "$memos" "" help "$command"
  check_match "help $command: usage and examples" '^Usage: zimvel .*Examples?:' "$(tr '\n' ' ' <<<"$out")"
done

# ---- A refusal of each kind: status 1, the line named, nothing written -------------------------
refusals=(
  "$(printf ' \nx')|line 1: the title is all blanks"
  "$(printf 'T\n\360\237\230\200')|line 2: U\\+1F600"
  "$(printf 'T\na\032b')|line 2: a Ctrl-Z"
  "$(printf 'T\nok\n**\nmore')|line 3: a line that is exactly \"\\*\\*\" would end the memo early"
  "$(printf 'T\n\377')|line 2: not UTF-8"
  "$(printf 'T\na\rb')|line 2: a carriage return"
)
for entry in "${refusals[@]}"; do
  run "$memos" "${entry%%|*}" add
  check_eq "refused '${entry#*|}': status 1" 1 "$status"
  check_match "refused '${entry#*|}': the line and reason" "^zimvel: standard input, ${entry#*|}" "$err"
  check "refused '${entry#*|}': the data file byte for byte" cmp -s "$memos/Zimvel.Txt" \
    "$E2E_WORK/original"
done
run "$memos" "" add
check_eq "add of nothing: refused" "zimvel: standard input, line 1: the title is empty; nothing was written" "$err"
printf 'T\0x\n' >"$E2E_WORK/nul"
(cd "$memos" && "$E2E_BIN" add <"$E2E_WORK/nul" 2>"$E2E_WORK/err")
check_eq "a NUL: status 1" 1 "$?"
check "a NUL: the data file byte for byte" cmp -s "$memos/Zimvel.Txt" "$E2E_WORK/original"

# ---- add ----------------------------------------------------------------------------------------
fresh="$E2E_WORK/fresh"
mkdir -p "$fresh"
run "$fresh" $'milk\nbread\n' add Groceries
check_eq "add into no data file: status 0" 0 "$status"
check "add: the file made whole" cmp -s "$fresh/Zimvel.Txt" <(printf 'Groceries\r\nmilk\r\nbread\r\n**\r\n')
run "$fresh" $'Caf\u00e9 \u2261\r\nline' add
check "add: the title from stdin, UTF-8 to code page 437" cmp -s "$fresh/Zimvel.Txt" \
  <(printf 'Groceries\r\nmilk\r\nbread\r\n**\r\nCaf\202 \360\r\nline\r\n**\r\n')
(cd "$fresh" && printf 'Caf\202\n' | LC_ALL=C "$E2E_BIN" add Bytes)
check "add under the C locale: bytes as they are" cmp -s <(tail -c 17 "$fresh/Zimvel.Txt") \
  <(printf 'Bytes\r\nCaf\202\r\n**\r\n')
check_eq "add leaves no file but the data file" "Zimvel.Txt" "$(ls -A "$fresh")"

# ---- export then import gives the same file ------------------------------------------------------
every="$E2E_WORK/every" other="$E2E_WORK/other"
mkdir -p "$every" "$other"
e2e_line_bytes >"$E2E_WORK/bytes"
{
  cat "$E2E_WORK/bytes"
  printf '\r\n'
  cat "$E2E_WORK/bytes"
  printf 'a\nb\r\n\r\n  **\r\n**\r\nSecond\r\n**\r\n'
} >"$every/Zimvel.Txt"
for locale in C.UTF-8 C; do
  rm -f "$other/Zimvel.Txt"
  (cd "$every" && LC_ALL=$locale "$E2E_BIN" export | LC_ALL=$locale "$E2E_BIN" -C "$other" import)
  check_eq "export | import under $locale: status 0" 0 "$?"
  check "export | import under $locale: the data file byte for byte" cmp -s "$every/Zimvel.Txt" \
    "$other/Zimvel.Txt"
done
(cd "$every" && "$E2E_BIN" export >"$E2E_WORK/every.json")
run "$other" "" import "$E2E_WORK/every.json"
check "import FILE: appended after what was there" cmp -s "$other/Zimvel.Txt" \
  <(cat "$every/Zimvel.Txt" "$every/Zimvel.Txt")
run "$other" "" import "$E2E_WORK/nowhere.json"
check_eq "import of a missing file" "1 zimvel: $E2E_WORK/nowhere.json: File not found" "$status $err"
awk 'BEGIN { printf "["; for (i = 1; i <= 10000; i++) printf "%s{\"title\": \"Memo %d\", \"lines\": [\"x\"]}", (i > 1 ? ", " : ""), i; print "]" }' \
  >"$E2E_WORK/many.json"
many="$E2E_WORK/many"
mkdir -p "$many"
run "$many" "" import "$E2E_WORK/many.json"
check_eq "import of 10,000 memos: status 0" 0 "$status"
check_eq "import of 10,000 memos: all listed" "10000	Memo 10000" "$(cd "$many" && "$E2E_BIN" list | tail -1)"
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  (cd "$many" && strace -f -y -e trace=write,pwrite64,writev -o "$E2E_WORK/import.trace" \
    "$E2E_BIN" import "$E2E_WORK/many.json")
  check_eq "import of 10,000 memos into a data file: one write to it" 1 \
    "$(grep -c 'Zimvel.Txt>' "$E2E_WORK/import.trace")"
  check_eq "import of 10,000 memos into a data file: all added" "20000	Memo 10000" \
    "$(cd "$many" && "$E2E_BIN" list | tail -1)"
else
  echo "# skipped: no strace to count the writes of an import"
fi
sed 's/"Memo 5000"/"Memo \\u20ac"/' "$E2E_WORK/many.json" >"$E2E_WORK/bad.json"
cp "$many/Zimvel.Txt" "$E2E_WORK/many.before"
run "$many" "" import "$E2E_WORK/bad.json"
check_eq "import with memo 5000 refused: status 1" 1 "$status"
check_match "import with memo 5000 refused: named" "memo 5000, the title: U\\+20AC" "$err"
check "import with memo 5000 refused: none written" cmp -s "$many/Zimvel.Txt" "$E2E_WORK/many.before"

# ---- remove ---------------------------------------------------------------------------------------
cp "$E2E_WORK/original" "$memos/Zimvel.Txt"
run "$memos" "" remove 2 --title=Shopping
check_eq "remove --title of another title: status 1" 1 "$status"
check "remove --title of another title: nothing removed" cmp -s "$memos/Zimvel.Txt" "$E2E_WORK/original"
run "$memos" "" remove 2 --title "Café"
check_eq "remove 2 --title: status 0" 0 "$status"
check_eq "remove 2 --title: said" "Removed memo 2: Café" "$err"
check "remove 2: the others byte for byte" cmp -s "$memos/Zimvel.Txt" \
  <(printf 'Shopping\r\nMilk\r\n**\r\nLast\r\nend\r\n**\r\n')
run "$memos" "" remove 3
check_eq "remove of no such memo" "1 zimvel: no memo 3 in Zimvel.Txt" "$status $err"
check_eq "remove leaves no scratch file" "Zimvel.Txt" "$(ls -A "$memos")"

# ---- edit -----------------------------------------------------------------------------------------
cp "$E2E_WORK/original" "$memos/Zimvel.Txt"
# edit_with EDITOR N: edit memo N with that editor.
edit_with() { EDITOR="$1" run "$memos" "" edit "$2"; }
# sed -i saves by renaming a new file into place, in the private folder the editor's file lies in.
edit_with "sed -i s/line/LINE/" 2
check_eq "edit with sed: status 0" 0 "$status"
check "edit with sed: replaced in place, every other byte as it was" cmp -s "$memos/Zimvel.Txt" \
  <(printf 'Shopping\r\nMilk\r\n**\r\nCaf\202\r\nLINE \360\r\n**\r\nLast\r\nend\r\n**\r\n')
check_eq "edit with sed: no file kept" "" "$(kept_files)"
cp "$memos/Zimvel.Txt" "$E2E_WORK/edited"
edit_with true 2
check_eq "edit, no change: status 0 and said" "0 zimvel: memo 2 is unchanged; nothing was written" \
  "$status $err"
edit_with false 2
check_eq "edit, the editor fails: status 1" 1 "$status"
check "edit, no change or a failed editor: nothing written" cmp -s "$memos/Zimvel.Txt" "$E2E_WORK/edited"
check_eq "edit, no change or a failed editor: no file kept" "" "$(kept_files)"
edit_with "sh -c 'printf \"**\\\\n\" >>\"\$1\"' sh" 2
check_eq "edit adding a \"**\" line: status 1" 1 "$status"
check_match "edit adding a \"**\" line: refused, the text kept" \
  'line 3: a line that is exactly "\*\*" would end the memo early; nothing was written; the text is kept in /' "$err"
kept="${err##*kept in }"
check "edit adding a \"**\" line: the kept text holds the edit" grep -qx '\*\*' "$kept"
check "edit adding a \"**\" line: nothing written" cmp -s "$memos/Zimvel.Txt" "$E2E_WORK/edited"
rm -r "${kept%/*}"  # the private folder it lies in
# The editor sleeps while another command removes memo 1: the memo moved, nothing is written.
EDITOR="sh -c 'sed -i s/LINE/moved/ \"\$1\"; touch $E2E_WORK/editing; sleep 2' sh" \
  run "$memos" "" edit 2 &
editing=$!
e2e_wait_file "$E2E_WORK/editing"
(cd "$memos" && "$E2E_BIN" remove 1 2>/dev/null)
wait "$editing"
err="$(cat "$E2E_WORK/err")"
check_match "edit while memo 1 is removed: refused, the text kept" \
  'memo 2 changed while it was being edited.*the text is kept in /' "$err"
check "edit while memo 1 is removed: only the removal landed" cmp -s "$memos/Zimvel.Txt" \
  <(printf 'Caf\202\r\nLINE \360\r\n**\r\nLast\r\nend\r\n**\r\n')
kept="${err##*kept in }"
check "edit while memo 1 is removed: the kept text holds the edit" grep -q moved "$kept"
rm -r "${kept%/*}"  # the private folder it lies in

# Something else put in place of the editor's file while the editor runs: a link to another
# file, a folder. Neither is read: the data file stays as it was, the message says why, nothing
# is kept, and the private folder is removed with what stood in it (never what a link names).
printf 'Secret\nstolen\n' >"$E2E_WORK/secret"
for editor in "ln -sf $E2E_WORK/secret" "sh -c 'rm \"\$1\" && mkdir \"\$1\"' sh"; do
  cp "$E2E_WORK/original" "$memos/Zimvel.Txt"
  edit_with "$editor" 2
  check_eq "edit, the file replaced by '$editor': status 1" 1 "$status"
  check_match "edit, the file replaced by '$editor': said" \
    "^zimvel: $E2E_WORK/tmp/zimvel-memo-[^ ]+ is no longer the file made for the editor \(something else was put in its place\); it was not read; nothing was written\$" \
    "$err"
  check "edit, the file replaced by '$editor': the data file byte for byte" cmp -s \
    "$memos/Zimvel.Txt" "$E2E_WORK/original"
  check_eq "edit, the file replaced by '$editor': the secret file untouched" \
    "Secret|stolen|" "$(tr '\n' '|' <"$E2E_WORK/secret")"
  check_eq "edit, the file replaced by '$editor': nothing left in \$TMPDIR" "" "$(kept_files)"
done

# ---- print ------------------------------------------------------------------------------------------
cp "$E2E_WORK/original" "$memos/Zimvel.Txt"
today="$(date '+%B %d, %Y')"
(cd "$memos" && ZIMVEL_PRINTER=printed "$E2E_BIN" print 1 && ZIMVEL_PRINTER=printed "$E2E_BIN" print --feed)
check_eq "print 1, print --feed: status 0" 0 "$?"
check "print 1, print --feed: the heading dated today, the body, the form feed" cmp -s "$memos/printed" \
  <(printf '%29sShopping%17s%s\r\n \r\n     Milk\r\n \r\n \r\n\f' "" "" "$today")
(cd "$memos" && ZIMVEL_PRINTER=/nonexistent/lp "$E2E_BIN" print 1 2>"$E2E_WORK/err")
check_eq "print to a printer that is not there: status 1" 1 "$?"
check_match "print to a printer that is not there: said" '^zimvel: Device unavailable' "$(cat "$E2E_WORK/err")"

e2e_finish
