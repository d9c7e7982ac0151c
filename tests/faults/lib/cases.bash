# shellcheck shell=bash
# The changes to the data file that the kill and write-failure tests break into: four saves
# (into a missing data file, appended to one, written over a Ctrl-Z and the stale bytes after
# it, and over a stale tail longer than the memo) and a removal (the middle memo of three, whose body holds a line "  **" that does not end
# it). Source after lib/faults.bash.
#
#   cases_setup save_append       # $E2E_WORK/save_append.old and .new
#   faults_start_traced ...; cases_flow save_append; faults_end
#   cases_check_file "killed at fsync #1" save_append either

# shellcheck disable=SC2034  # for the tests that source this
CASES=(save_missing save_append save_over_ctrl_z save_over_long_tail removal)

# cases_setup CASE: the data file before ($E2E_WORK/CASE.old; none for save_missing) and the
# one the change makes ($E2E_WORK/CASE.new).
cases_setup() {
  local old="$E2E_WORK/$1.old" new="$E2E_WORK/$1.new" saved="$E2E_WORK/saved"
  faults_memo_bytes "Shopping" "Milk" "  Bread" >"$saved"
  rm -f "$old"
  case "$1" in
    save_missing)
      cp "$saved" "$new"
      ;;
    save_append)
      faults_memo_bytes "Alpha" "a1" >"$old"
      cat "$old" "$saved" >"$new"
      ;;
    save_over_ctrl_z)
      # Readers stop at the Ctrl-Z; the save writes from there.
      { faults_memo_bytes "Alpha" "a1"; printf '\032stale'; } >"$old"
      { faults_memo_bytes "Alpha" "a1"; cat "$saved"; } >"$new"
      ;;
    save_over_long_tail)
      { faults_memo_bytes "Alpha" "a1"; printf '\032%s' "$(printf 'stale %.0s' {1..12})"; } >"$old"
      { faults_memo_bytes "Alpha" "a1"; cat "$saved"; } >"$new"
      ;;
    removal)
      { faults_memo_bytes "Alpha" "a1"; faults_memo_bytes "Beta" "b1" "  **" "b3"
        faults_memo_bytes "Gamma"; } >"$old"
      { faults_memo_bytes "Alpha" "a1"; faults_memo_bytes "Gamma"; } >"$new"
      ;;
  esac
}

# cases_flow CASE: what the user does once the program is up, to the F7 that ends it. Returns
# 0 when all of it was done, 1 when the program ended on the way, 3 when it shows a failure
# report, 2 when a wait timed out.
cases_flow() {
  faults_main_menu || return 2
  [[ -e "$E2E_WORK/$1.old" ]] && cp "$E2E_WORK/$1.old" "$E2E_CWD/Zimvel.Txt"
  case "$1" in
    save_*)
      faults_compose "Shopping" "Milk" "  Bread" || return 2
      e2e_keys F4
      faults_await 22 12 "{{ Data Saved In File" || return
      e2e_keys Home  # ends the notice's pause
      ;;
    removal)
      e2e_keys F1
      faults_await 4 1 "    1 > " || return
      e2e_keys Home  # stops the listing, or does nothing at the prompt
      faults_await 22 2 "Enter A Left Reference #: " || return
      e2e_keys 2 Enter
      faults_await 22 58 "F9 > Remove Memo" || return
      e2e_keys F9
      faults_await 10 8 "Memo { Beta } Removed!" || return
      e2e_keys Home
      ;;
  esac
  faults_await 22 3 "F1 > View Memo" || return
  e2e_keys F7
  return 0
}

# What a reader of FILE takes of it: every byte before the first Ctrl-Z.
_cases_as_read() { perl -0777 -pe 's/\x1a.*//s' "$1"; }

# cases_check_file NAME CASE old|new|either: the data file is the case's old one (none, when
# there was none), its new one, or either: byte for byte, or else as every reader takes it
# (the same bytes before the first Ctrl-Z, which ends the file for them; only a save over a
# stale tail longer than its memo passes through such a file).
cases_check_file() {
  local file="$E2E_CWD/Zimvel.Txt" old="$E2E_WORK/$2.old" new="$E2E_WORK/$2.new" is="" how=""
  if [[ -e "$old" ]]; then
    cmp -s "$file" "$old" && is=old
  elif [[ ! -e "$file" ]]; then
    is=old
  fi
  [[ -z "$is" ]] && cmp -s "$file" "$new" && is=new
  if [[ -z "$is" && -e "$file" ]]; then
    how=" (as read)"
    if [[ -e "$old" ]] && cmp -s <(_cases_as_read "$file") <(_cases_as_read "$old"); then
      is=old
    elif cmp -s <(_cases_as_read "$file") <(_cases_as_read "$new"); then
      is=new
    fi
  fi
  if [[ -n "$is" && ("$3" == either || "$3" == "$is") ]]; then
    _e2e_pass "$1: the $is data file$how"
    return 0
  fi
  _e2e_fail "$1: the data file is ${is:-neither the old nor the new one} (expected: $3)"
  if [[ -z "$is" && -e "$file" ]]; then
    echo "#   it holds $(stat -c %s "$file") bytes:"
    od -c "$file" | head -8 | sed 's/^/#     /'
  fi
  return 1
}

# cases_check_readers NAME CASE: before any writer comes, `list` and `export` of what the
# broken run left (the data file, and an append's rollback record when one is left) print what
# they print of the case's old file or of its new one: never a part of the change.
cases_check_readers() {
  local ref="$E2E_WORK/readers.$2" which
  for which in old new; do
    [[ -e "$ref.$which" ]] && continue
    rm -rf "$ref.dir.$which"
    mkdir -p "$ref.dir.$which"
    [[ -e "$E2E_WORK/$2.$which" ]] && cp "$E2E_WORK/$2.$which" "$ref.dir.$which/Zimvel.Txt"
    faults_read_by_commands "$ref.dir.$which" >"$ref.$which"
  done
  faults_read_by_commands "$E2E_CWD" >"$ref.now"
  if cmp -s "$ref.now" "$ref.old" || cmp -s "$ref.now" "$ref.new"; then
    _e2e_pass "$1: list and export show the old memos or the new ones"
    return 0
  fi
  _e2e_fail "$1: list and export show the old memos or the new ones"
  diff "$ref.old" "$ref.now" | head -8 | sed 's/^/#   /'
  return 1
}

# cases_check_recovered NAME CASE old|new|either: when the broken run left an append's rollback
# record (.Zimvel.Txt.undo), the next program's first take of the writers' lock (here: the
# check before printing memo 1) puts the data file back; then it is as cases_check_file
# expects, and the record is gone. Nothing to do when no record was left.
cases_check_recovered() {
  local from="$E2E_CWD"
  [[ -e "$from/.Zimvel.Txt.undo" ]] || return 0
  local -a env_before=(${E2E_ENV+"${E2E_ENV[@]}"})
  E2E_ENV=("ZIMVEL_PRINTER=$E2E_WORK/printer.prn")
  faults_start
  E2E_ENV=(${env_before[@]+"${env_before[@]}"})
  faults_main_menu || { _e2e_fail "$1: the next program starts"; return 1; }
  # Moved, not copied: the record is for that very file.
  mv "$from/Zimvel.Txt" "$from/.Zimvel.Txt.undo" "$E2E_CWD/"
  e2e_keys F1
  faults_await 4 1 "    1 > " &&
    e2e_keys Home &&
    faults_await 22 2 "Enter A Left Reference #: " &&
    e2e_keys 1 Enter &&
    faults_await 22 58 "F9 > Remove Memo" &&
    e2e_keys F5 F3 &&
    faults_main_menu || _e2e_fail "$1: the next program prints memo 1"
  e2e_keys F7
  faults_end
  check "$1, then the next program's lock: no record is left" \
    test ! -e "$E2E_CWD/.Zimvel.Txt.undo"
  cases_check_file "$1, then the next program's lock" "$2" "$3"
}
