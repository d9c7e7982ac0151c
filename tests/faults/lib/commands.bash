# shellcheck shell=bash
# The changes the commands from the shell make to the data file, for the kill, write-failure
# and signal tests to break into: `add` into a missing data file, appended to one and over a
# Ctrl-Z with stale bytes after it, `import` of two memos into a missing data file (from a
# file) and appended to one (from stdin), `edit` of the middle memo of three (its body holds
# a line "  **" that does not end it) and `remove` of that memo, and the same of a memo of
# 4 KiB before one of 300 KB, which a rewrite may copy page onto page, file to file, and of the
# last memo after 45,000 others (2.8 MB), which the rewrite passes over many read blocks
# while it copies them. The commands run with no
# terminal, each in a fresh directory of its own. Source after lib/faults.bash and
# lib/cases.bash (whose checks of the data file and of an append's rollback record these
# cases share).
#
#   commands_setup edit                     # $E2E_WORK/edit.old and .new
#   commands_run edit -e inject=fsync:signal=KILL:when=1
#   cases_check_file "killed at fsync #1" edit either
#   commands_check_edit_text "killed at fsync #1"

# shellcheck disable=SC2034  # for the tests that source this
COMMAND_CASES=(add_missing add_append add_over_ctrl_z import_missing import_append edit remove
               edit_long remove_long edit_many remove_many)
# FAULT_CASES, when set, runs only the cases it names (by hand: FAULT_CASES="edit remove").
[[ -n "${FAULT_CASES-}" ]] && read -ra COMMAND_CASES <<<"$FAULT_CASES"

# The editor the edit runs: it changes the line "b1" to "B1" and keeps a copy of what it left
# in the file (EDIT_COPY), so a kept text can be compared with it.
_commands_editor() {
  local editor="$E2E_WORK/editor.sh"
  if [[ ! -x "$editor" ]]; then
    cat >"$editor" <<'EOF'
#!/bin/sh
sed -i 's/^b1$/B1/' "$1" && cp "$1" "$EDIT_COPY"
EOF
    chmod +x "$editor"
  fi
  printf '%s' "$editor"
}

# commands_setup CASE: the data file before ($E2E_WORK/CASE.old; none for *_missing) and the
# one the change makes ($E2E_WORK/CASE.new), as cases_check_file reads them.
commands_setup() {
  local old="$E2E_WORK/$1.old" new="$E2E_WORK/$1.new"
  local added="$E2E_WORK/added" imported="$E2E_WORK/imported" three="$E2E_WORK/three"
  # What `add Shopping` makes of its input (the é becomes code page 437's byte 0x82).
  printf 'Shopping\r\nMilk\r\n  Bread\r\nCaf\202 au lait\r\n**\r\n' >"$added"
  printf '%s\n' 'Milk' '  Bread' 'Café au lait' >"$E2E_WORK/add.in"
  # Two memos in the export's shape, the second with no lines.
  printf '%s\n' '[' \
    '  {"number": 1, "title": "Shopping", "lines": ["Milk", "", "  Bread \u2261"]},' \
    '  {"number": 2, "title": "Eggs", "lines": []}' ']' >"$E2E_WORK/import.json"
  printf 'Shopping\r\nMilk\r\n\r\n  Bread \360\r\n**\r\nEggs\r\n**\r\n' >"$imported"
  { faults_memo_bytes "Alpha" "a1"; faults_memo_bytes "Beta" "b1" "  **" "b3"
    faults_memo_bytes "Gamma"; } >"$three"
  if [[ "$1" == *_long && ! -e "$E2E_WORK/long" ]]; then
    for ((n = 1; n <= 1200; n++)); do printf 'Line %04d %0244d\r\n' "$n" "$n"; done |
      { printf 'Long\r\n'; cat; printf '**\r\n'; } >"$E2E_WORK/long"
  fi
  if [[ "$1" == *_many && ! -e "$E2E_WORK/many" ]]; then
    awk 'BEGIN { for (n = 1; n <= 45000; n++) printf "Memo %05d\r\nits line of text, written out at some length\r\n**\r\n", n }' \
      >"$E2E_WORK/many"
  fi
  # Memo 1 of the long cases is 4 KiB whole, so the long memo after it starts on a page
  # boundary in the new file as in the old one.
  local pad
  pad="$(printf '%04080d' 0)"
  rm -f "$old"
  case "$1" in
    add_missing) cp "$added" "$new" ;;
    add_append)
      faults_memo_bytes "Alpha" "a1" >"$old"
      cat "$old" "$added" >"$new"
      ;;
    add_over_ctrl_z)
      # Readers stop at the Ctrl-Z; the append writes from there.
      { faults_memo_bytes "Alpha" "a1"; printf '\032stale'; } >"$old"
      { faults_memo_bytes "Alpha" "a1"; cat "$added"; } >"$new"
      ;;
    import_missing) cp "$imported" "$new" ;;
    import_append)
      faults_memo_bytes "Alpha" "a1" >"$old"
      cat "$old" "$imported" >"$new"
      ;;
    edit)
      cp "$three" "$old"
      { faults_memo_bytes "Alpha" "a1"; faults_memo_bytes "Beta" "B1" "  **" "b3"
        faults_memo_bytes "Gamma"; } >"$new"
      ;;
    remove)
      cp "$three" "$old"
      { faults_memo_bytes "Alpha" "a1"; faults_memo_bytes "Gamma"; } >"$new"
      ;;
    edit_long)
      { faults_memo_bytes "Beta" "b1" "$pad"; cat "$E2E_WORK/long"; } >"$old"
      { faults_memo_bytes "Beta" "B1" "$pad"; cat "$E2E_WORK/long"; } >"$new"
      ;;
    remove_long)
      { faults_memo_bytes "Beta" "b1" "$pad"; cat "$E2E_WORK/long"; } >"$old"
      cp "$E2E_WORK/long" "$new"
      ;;
    edit_many)
      { cat "$E2E_WORK/many"; faults_memo_bytes "Beta" "b1"; } >"$old"
      { cat "$E2E_WORK/many"; faults_memo_bytes "Beta" "B1"; } >"$new"
      ;;
    remove_many)
      { cat "$E2E_WORK/many"; faults_memo_bytes "Beta" "b1"; } >"$old"
      cp "$E2E_WORK/many" "$new"
      ;;
  esac
}

# The command line of CASE and where its input comes from (COMMAND_WORDS, COMMAND_INPUT).
_commands_words() {
  COMMAND_INPUT=/dev/null
  case "$1" in
    add_*) COMMAND_WORDS=(add Shopping) COMMAND_INPUT="$E2E_WORK/add.in" ;;
    import_missing) COMMAND_WORDS=(import "$E2E_WORK/import.json") ;;
    import_*) COMMAND_WORDS=(import) COMMAND_INPUT="$E2E_WORK/import.json" ;;
    edit) COMMAND_WORDS=(edit 2) ;;
    remove) COMMAND_WORDS=(remove 2) ;;
    edit_long) COMMAND_WORDS=(edit 1) ;;
    remove_long) COMMAND_WORDS=(remove 1) ;;
    edit_many) COMMAND_WORDS=(edit 45001) ;;
    remove_many) COMMAND_WORDS=(remove 45001) ;;
  esac
}

# commands_run CASE [STRACE-OPTION...]: the case's command in a fresh directory (E2E_CWD)
# holding the case's old data file, under strace with these options (lib/traced.sh, the
# trace in $FAULTS_TRACE), with no terminal, under C.UTF-8, the edit's temporary files in a
# private TMPDIR ($E2E_CTL/tmp). Sets E2E_STATUS (128 + N when signal N ended it), and
# leaves its stdout and stderr in $E2E_CTL.
commands_run() {
  local case_name="$1"
  shift
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_CWD="$E2E_WORK/cwd.$E2E_RUNS"
  E2E_CTL="$E2E_WORK/ctl.$E2E_RUNS"
  FAULTS_TRACE="$E2E_CTL/trace"
  mkdir -p "$E2E_CWD" "$E2E_CTL/tmp"
  [[ -e "$E2E_WORK/$case_name.old" ]] && cp "$E2E_WORK/$case_name.old" "$E2E_CWD/Zimvel.Txt"
  _commands_words "$case_name"
  local editor
  editor="$(_commands_editor)"
  # The guard against a program that never ends is far above what any of these takes.
  (cd "$E2E_CWD" &&
    env -u VISUAL EDITOR="$editor" EDIT_COPY="$E2E_CTL/edited" TMPDIR="$E2E_CTL/tmp" \
      LC_ALL=C.UTF-8 timeout -k 5 60 bash "$FAULTS_LIB/traced.sh" "$FAULTS_TRACE" "$@" -- \
      "$FAULTS_PROGRAM" "${COMMAND_WORDS[@]}" <"$COMMAND_INPUT" >"$E2E_CTL/stdout" \
      2>"$E2E_CTL/stderr") 2>/dev/null  # not the shell's own "Killed" line
  E2E_STATUS=$?
  ((E2E_STATUS == 124)) && echo "# the command did not end within 60 s: ${COMMAND_WORDS[*]}"
}

# The command's stderr of the last run.
commands_stderr() { cat "$E2E_CTL/stderr" 2>/dev/null; }

# commands_check_no_scratch NAME: neither the rewrite's scratch file nor a data file in the
# making is left in the run's directory.
commands_check_no_scratch() {
  check "$1: no scratch file is left" test ! -e "$E2E_CWD/Memox.Bak"
  check "$1: no data file in the making is left" test ! -e "$E2E_CWD/.Zimvel.Txt.new"
}

# The files left in the run's TMPDIR, one a line.
commands_temp_files() { find "$E2E_CTL/tmp" -type f 2>/dev/null; }

# commands_check_edit_text NAME [written|kept]: after an edit, its temporary file is removed
# when the edited text was written, and kept, holding what the editor left in it, when it was
# not (a status but 0 says not, unless told otherwise); a status but 0 also names the kept file
# on stderr, when the program could still say so (not after a kill). Nothing to check for the
# other cases, or when the editor never wrote its text (a kill before it ran).
commands_check_edit_text() {
  local name="$1" outcome="${2-}"
  [[ "${COMMAND_WORDS[0]}" == edit ]] || return 0
  [[ -e "$E2E_CTL/edited" ]] || return 0
  if [[ -z "$outcome" ]]; then
    if ((E2E_STATUS == 0)); then outcome=written; else outcome=kept; fi
  fi
  local -a left
  mapfile -t left < <(commands_temp_files)
  if [[ "$outcome" == written ]]; then
    check_eq "$name: the edit's temporary file is removed" "" "${left[*]}"
    return
  fi
  local file kept=""
  for file in "${left[@]}"; do
    cmp -s "$file" "$E2E_CTL/edited" && kept="$file"
  done
  if [[ -n "$kept" ]]; then
    _e2e_pass "$name: the edited text is kept in the temporary file"
  else
    _e2e_fail "$name: the edited text is kept in the temporary file (left: ${left[*]:-none})"
    return
  fi
  if ((E2E_STATUS != 137)); then
    check_match "$name: stderr names the kept file" "$(printf '%s' "$kept" | sed 's/[.[\*^$]/\\&/g')" \
      "$(commands_stderr)"
  fi
}

# True when the run left a scratch file or a data file in the making (a kill may: no one is
# left to remove it; the next rewrite or save makes its own afresh).
commands_left_scratch() { [[ -e "$E2E_CWD/Memox.Bak" || -e "$E2E_CWD/.Zimvel.Txt.new" ]]; }

# True when the injection acted: strace marked a refused call, sent a signal or killed the
# program. Unlike faults_fired it passes over the SIGCHLD an edit gets when its editor ends.
commands_fired() {
  grep -qE '\(INJECTED\)|^[0-9]+ +--- SIG(TERM|INT|HUP|QUIT) |killed by SIG' "$FAULTS_TRACE" \
    2>/dev/null
}
