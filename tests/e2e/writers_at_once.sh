#!/usr/bin/env bash
# Many writers in one directory at once: 8 `zimvel add` processes of 100 memos each, 2 loops
# of `zimvel edit` and the screen in tmux removing memos (F1, a number, F9), all on one data
# file. At the end every memo added and not removed is there exactly once and whole (its
# title, every line, a line with a checksum of its title), every memo the screen removed is
# gone, and every edit either landed whole or was refused: the landed edits of each memo
# count its versions 1, 2, 3... without a gap or a twin (an edit that wrote over a memo
# changed since it read it would make a twin), the memo holds the last of them, and a refused
# edit's text is in no memo but in the temporary file it left.
# Usage: writers_at_once.sh PATH-TO-ZIMVEL
# shellcheck source=../faults/lib/faults.bash
source "$(dirname "${BASH_SOURCE[0]}")/../faults/lib/faults.bash"
e2e_init "${1-}"

adders=8
memos_each=100
seeds=30

# ---- The memos: unique titles, bodies that can be checked ------------------------------------
# title_sum TITLE: sets SUM to a checksum of the title.
title_sum() {
  local title="$1" i code
  SUM=7
  for ((i = 0; i < ${#title}; i++)); do
    printf -v code '%d' "'${title:i:1}"
    SUM=$(((SUM * 31 + code) % 1000003))
  done
}
# memo_body TITLE: the memo's lines, one to four of them named after it, then its checksum
# and its version line.
memo_body() {
  title_sum "$1"
  local lines=$((1 + SUM % 4)) i
  for ((i = 1; i <= lines; i++)); do printf '%s, line %d of %d\n' "$1" "$i" "$lines"; done
  printf 'sum %s\nversion 0\n' "$SUM"
}

e2e_start xterm-256color C.UTF-8
faults_main_menu || e2e_bail "the main menu does not appear"
dir="$E2E_CWD"
for ((s = 1; s <= seeds; s++)); do
  title="$(printf 'Seed %02d' "$s")"
  { printf '%s\n' "$title"; memo_body "$title"; } | sed 's/$/\r/'
  printf '**\r\n'
done >"$dir/Zimvel.Txt"

log="$E2E_WORK/log"
mkdir -p "$log"
running="$log/running"
: >"$running"

# ---- Adders: each title given on the command line or as the first line of stdin ----------
adder() {
  local w="$1" i title status
  for ((i = 1; i <= memos_each; i++)); do
    title="$(printf 'Writer %d memo %03d' "$w" "$i")"
    if ((i % 2)); then
      memo_body "$title" | "$E2E_BIN" -C "$dir" add "$title" 2>>"$log/add.$w.err"
    else
      { printf '%s\n' "$title"; memo_body "$title"; } |
        "$E2E_BIN" -C "$dir" add 2>>"$log/add.$w.err"
    fi
    status=$?
    printf '%s\t%s\n' "$title" "$status" >>"$log/add.$w"
  done
}
adder_pids=()
for ((w = 1; w <= adders; w++)); do
  adder "$w" &
  adder_pids+=($!)
done

# ---- Editors: each edit moves the memo's version line on by one and names itself ----------
editor="$E2E_WORK/editor.sh"
cat >"$editor" <<'EOF'
#!/bin/sh
# Moves "version V..." on to "version V+1 by TAG", then takes a moment, so that edits and
# removals overlap; logs the tag, the title and the new version.
file="$1"
title="$(head -n 1 "$file")"
version="$(sed -n 's/^version \([0-9]*\).*/\1/p' "$file")"
[ -n "$version" ] || exit 1
version=$((version + 1))
sed -i "s/^version .*/version $version by $EDIT_TAG/" "$file" || exit 1
printf '%s\t%s\t%s\n' "$EDIT_TAG" "$title" "$version" >>"$EDIT_LOG"
sleep 0.05
EOF
chmod +x "$editor"
edit_loop() {
  local e="$1" i=0 count n status
  local tmp="$log/tmp.$e"
  mkdir -p "$tmp"
  while [[ -e "$running" ]]; do
    i=$((i + 1))
    count="$("$E2E_BIN" -C "$dir" list | wc -l)"
    ((count > 0)) || continue
    n=$((RANDOM % count + 1))
    env -u VISUAL EDITOR="$editor" EDIT_TAG="E$e.$i" EDIT_LOG="$log/edited.$e" TMPDIR="$tmp" \
      "$E2E_BIN" -C "$dir" edit "$n" </dev/null >/dev/null 2>"$log/edit.$e.$i.err"
    status=$?
    printf 'E%s.%s\t%s\t%s\n' "$e" "$i" "$n" "$status" >>"$log/edits.$e"
  done
}
edit_pids=()
for e in 1 2; do
  edit_loop "$e" &
  edit_pids+=($!)
done

# ---- The screen: memos removed by number, each title read from the notice ----------------
adders_running() {
  local pid
  for pid in "${adder_pids[@]}"; do kill -0 "$pid" 2>/dev/null && return 0; done
  return 1
}
_removal_ended() { _e2e_screen_has "} Removed!" || _e2e_text_is_at 22 3 "F1 > View Memo"; }
removals=0
removed=()
start_us="$(e2e_now_us)"
while adders_running || ((${#removed[@]} < 3)); do
  (($(e2e_now_us) - start_us < 120000000)) || break  # a guard; the adders end long before
  count="$("$E2E_BIN" -C "$dir" list | wc -l)"
  ((count > 0)) || { _e2e_fail "the data file holds memos to remove"; break; }
  if ! faults_open_memo "$((RANDOM % count + 1))"; then
    _e2e_fail "the screen opens a memo"
    break
  fi
  e2e_keys F9
  removals=$((removals + 1))
  e2e_poll "$E2E_TIMEOUT" _removal_ended || { _e2e_fail "the removal ends"; break; }
  notice="$(e2e_row 10 | sed -n 's/.*Memo { \(.*\) } Removed!.*/\1/p')"
  # A memo whose file was rewritten between its showing and F9 (an edit, even of another
  # memo) is not removed: the main menu comes back with no notice.
  [[ -n "$notice" ]] && removed+=("$notice")
  e2e_keys Home
  faults_main_menu || { _e2e_fail "the main menu comes back after a removal"; break; }
done
check "the screen removed memos meanwhile" test "${#removed[@]}" -ge 3
wait "${adder_pids[@]}"
rm -f "$running"
wait "${edit_pids[@]}"
e2e_quit "the screen quits with F7 at the end"
echo "# the screen asked for $removals removals and removed ${#removed[@]} memos in" \
  "$((($(e2e_now_us) - start_us) / 1000000)) s"

# ---- What the data file holds --------------------------------------------------------------
# One line a memo: its title, a tab, its lines joined by \x1f; an unended last memo says so.
memos_in() {
  awk 'BEGIN { RS = "\r\n" }
       !open { title = $0; body = ""; n = 0; open = 1; next }
       $0 == "**" { print title "\t" body; open = 0; next }
       { body = body (n++ ? "\037" : "") $0 }
       END { if (open) print "(unended)\t" title }' "$1"
}
declare -A held=()
declare -A version_of=()
twins=0
broken=0
while IFS=$'\t' read -r title body; do
  if [[ -n "${held[$title]+set}" ]]; then
    twins=$((twins + 1))
    echo "# twice: $title"
  fi
  held[$title]=1
  expected="$(memo_body "$title" | sed '$d' | tr '\n' '\037')"
  if [[ "$body" != "$expected"version* ]]; then
    broken=$((broken + 1))
    echo "# not whole: $title: $(printf '%s' "$body" | tr '\037' '|')"
  fi
  version_of[$title]="${body##*$'\037'}"
done < <(memos_in "$dir/Zimvel.Txt")
check_eq "no memo is there twice" 0 "$twins"
check_eq "every memo is whole" 0 "$broken"

declare -A gone=()
for title in ${removed[@]+"${removed[@]}"}; do gone[$title]=1; done
failed_adds=0
missing=0
for ((w = 1; w <= adders; w++)); do
  while IFS=$'\t' read -r title status; do
    if [[ "$status" != 0 ]]; then
      failed_adds=$((failed_adds + 1))
      echo "# add of $title: status $status: $(head -1 "$log/add.$w.err")"
    elif [[ -z "${gone[$title]+set}" && -z "${held[$title]+set}" ]]; then
      missing=$((missing + 1))
      echo "# lost: $title"
    fi
  done <"$log/add.$w"
done
check_eq "every add went through" 0 "$failed_adds"
check_eq "every add is logged" "$((adders * memos_each))" "$(cat "$log"/add.? | wc -l)"
check_eq "every memo added and not removed is there" 0 "$missing"
for ((s = 1; s <= seeds; s++)); do
  title="$(printf 'Seed %02d' "$s")"
  [[ -n "${gone[$title]+set}" || -n "${held[$title]+set}" ]] || {
    missing=$((missing + 1))
    echo "# lost: $title"
  }
done
check_eq "every first memo not removed is there" 0 "$missing"
back=0
for title in ${removed[@]+"${removed[@]}"}; do
  [[ -n "${held[$title]+set}" ]] && { back=$((back + 1)); echo "# removed, yet there: $title"; }
done
check_eq "every memo the screen removed is gone" 0 "$back"
expected_count=$((seeds + adders * memos_each - failed_adds - ${#removed[@]}))
check_eq "the data file holds as many memos as were added and not removed" "$expected_count" \
  "${#held[@]}"

# ---- The edits -----------------------------------------------------------------------------
# Each landed edit (status 0) names the version it made; a refused one (status 1) leaves its
# text in the temporary file it names.
cat "$log"/edited.? 2>/dev/null | sort >"$log/edited"
declare -A ran=()
while IFS=$'\t' read -r tag title version; do ran[$tag]="$title"$'\t'"$version"; done <"$log/edited"
landed=0
refused=0
other=0
declare -A versions=()
declare -A versions_max=()
declare -A last_tag=()
for e in 1 2; do
  while IFS=$'\t' read -r tag n status; do
    if [[ -z "${ran[$tag]+set}" ]]; then
      # The editor never ran: the memo was gone (status 1), or the edit failed before it.
      if [[ "$status" != 1 ]]; then
        other=$((other + 1))
        _e2e_fail "$tag: no editor ran, status $status: $(head -1 "$log/edit.$e.${tag#*.}.err")"
      fi
      continue
    fi
    IFS=$'\t' read -r title version <<<"${ran[$tag]}"
    if [[ "$status" == 0 ]]; then
      landed=$((landed + 1))
      versions[$title]+=" $version"
      if ((version > ${versions_max[$title]:-0})); then
        versions_max[$title]="$version"
        last_tag[$title]="$tag"
      fi
    elif [[ "$status" == 1 ]]; then
      refused=$((refused + 1))
      if grep -q "by $tag\$" "$dir/Zimvel.Txt"; then
        _e2e_fail "$tag refused, yet its text is in the data file"
      fi
      kept="$(grep -rl "^version $version by $tag\$" "$log/tmp.$e" 2>/dev/null | head -1)"
      if [[ -z "$kept" ]]; then
        _e2e_fail "$tag refused: its text is kept in a temporary file"
      elif ! grep -qF "$kept" "$log/edit.$e.${tag#*.}.err"; then
        _e2e_fail "$tag refused: stderr names the kept file $kept"
        sed 's/^/#   /' "$log/edit.$e.${tag#*.}.err"
      fi
    else
      other=$((other + 1))
      _e2e_fail "$tag: status $status: $(head -1 "$log/edit.$e.${tag#*.}.err")"
    fi
  done <"$log/edits.$e"
done
echo "# edits: $landed landed, $refused refused, $(cat "$log"/edits.? | wc -l) tried"
check "some edits landed" test "$landed" -gt 0
chains=0
for title in "${!versions[@]}"; do
  # shellcheck disable=SC2086  # one version a word
  made="$(printf '%s\n' ${versions[$title]} | sort -n | tr '\n' ' ')"
  want="$(seq -s ' ' 1 "$(wc -w <<<"${versions[$title]}")") "
  if [[ "$made" != "$want" ]]; then
    chains=$((chains + 1))
    echo "# the landed edits of $title made versions $made"
  fi
  if [[ -n "${held[$title]+set}" &&
        "${version_of[$title]}" != "version ${versions_max[$title]} by ${last_tag[$title]}" ]]; then
    chains=$((chains + 1))
    echo "# $title holds '${version_of[$title]}', its last landed edit ${last_tag[$title]}"
  fi
done
check_eq "every landed edit is in its memo's versions, none lost or made twice" 0 "$chains"
for title in "${!held[@]}"; do
  [[ -n "${versions[$title]+set}" || "${version_of[$title]}" == "version 0" ]] || {
    _e2e_fail "$title holds '${version_of[$title]}' from no landed edit"
  }
done
check "no scratch file is left" test ! -e "$dir/Memox.Bak"
check "no data file in the making is left" test ! -e "$dir/.Zimvel.Txt.new"
check "no rollback record is left" test ! -e "$dir/.Zimvel.Txt.undo"
echo "# why edits were refused (how many, the message without its numbers and paths):"
cat "$log"/edit.*.err 2>/dev/null | sed -E 's/[0-9]+/N/g; s|/[^ )]*|PATH|g' | sort | uniq -c |
  sed 's/^/#  /'
e2e_finish
