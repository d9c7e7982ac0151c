#!/usr/bin/env bash
# Memos carried between two clones of a bare repository by real git: memos added on the
# screens and from the shell on both, one memo edited on both, one removed on one; `zimvel sync`
# on both, twice, leaves the same memos on both with one commit a sync and its message. Then a
# plain `git pull` once the merge driver is set up, and a line-wise merge without it, which is
# what the driver prevents. Outside a work tree, sync says how to make one.
# Usage: sync_memos.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"
command -v git >/dev/null || e2e_bail "git is missing (scripts/setup.sh --test installs it)"

# git of this test alone: no user's or system's config, an identity of its own.
export HOME="$E2E_WORK/home" GIT_CONFIG_GLOBAL="$E2E_WORK/gitconfig" GIT_CONFIG_NOSYSTEM=1
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE ZIMVEL_DIR VISUAL
mkdir -p "$HOME"
printf '[user]\n\tname = Tester\n\temail = tester@example.invalid\n[init]\n\tdefaultBranch = main\n' \
  >"$GIT_CONFIG_GLOBAL"

# zv DIR ARGS...: the program in DIR, no terminal; sets status and err (its standard error).
zv() {
  local dir="$1"
  shift
  (cd "$dir" && timeout 30 "$E2E_BIN" "$@" 2>"$E2E_WORK/err") </dev/null >"$E2E_WORK/out"
  status=$?
  err="$(cat "$E2E_WORK/err")"
}
# add DIR TITLE LINE: a memo added from the shell.
add() {
  (cd "$1" && printf '%s\n' "$3" | timeout 30 "$E2E_BIN" add "$2" 2>/dev/null)
  check_eq "add '$2' in ${1##*/}" 0 "$?"
}
# screen_add DIR TITLE LINE: a memo added on the screens (F3, its lines, "**", F4 to save).
screen_add() {
  e2e_start xterm-256color C.UTF-8 -- -C "$1"
  e2e_wait_for 2 30 "Zimvel Software" || e2e_bail "the main menu does not appear"
  e2e_keys F3
  e2e_wait_for 7 3 "Enter Memo Title:" || e2e_bail "F3 opens no memo entry"
  local line
  for line in "$2" "$3" "**"; do
    e2e_keys -l "$line"
    e2e_keys Enter
  done
  e2e_wait_for 22 4 "F2 > Edit Memo" || e2e_bail "the composing bar does not appear"
  e2e_keys F4
  check "'$2' saved on the screens in ${1##*/}" e2e_wait_text "Data Saved In File"
  e2e_wait_for 22 3 "F1 > View Memo" 8 || e2e_bail "the main menu does not come back"
  e2e_quit "the screens end with status 0 in ${1##*/}"
}
# edit DIR N FROM TO: memo N edited in "the editor", one line FROM made TO.
# shellcheck disable=SC2016  # the "$1" is the editor's own
edit() {
  printf '#!/bin/sh\nsed -i "s/^%s$/%s/" "$1"\n' "$3" "$4" >"$E2E_WORK/editor"
  chmod +x "$E2E_WORK/editor"
  (cd "$1" && EDITOR="$E2E_WORK/editor" timeout 30 "$E2E_BIN" edit "$2" </dev/null 2>/dev/null)
  check_eq "edit $2 in ${1##*/}" 0 "$?"
}
titles() { (cd "$1" && "$E2E_BIN" list | cut -f2); }
subjects() { git -C "$1" log --no-merges --format=%s | sort; }
lines() { printf '%s\n' "$@"; }

work="$E2E_WORK/git"
mkdir -p "$work"
git init -q --bare "$work/memos.git"

# ---- The first sync of a fresh clone of an empty repository: set up, commit, push -u -----------
git clone -q "$work/memos.git" "$work/a" 2>/dev/null
add "$work/a" Shopping Milk
for title in Dentist Old Library; do add "$work/a" "$title" "about $title"; done
zv "$work/a" sync
check_eq "the first sync succeeds" 0 "$status"
check_match "it commits, saying what changed" \
  "committed: Added 4 memos; set up the memo-wise merge of Zimvel.Txt" "$err"
check_eq "the attributes line is committed" "Zimvel.Txt merge=zimvel" \
  "$(git -C "$work/a" show HEAD:.gitattributes)"
check_eq "the driver is this program, in the repository's own config" \
  "$(printf '%q' "$E2E_BIN") merge %O %A %B" "$(git -C "$work/a" config --local merge.zimvel.driver)"
check_eq "nothing is set up globally" "" "$(git config --global --get-regexp 'merge\..*' || true)"
check_eq "the branch is pushed and tracks the remote" "origin/main" \
  "$(git -C "$work/a" rev-parse --abbrev-ref '@{upstream}')"
check_eq "the bare repository holds the memos" "$(cat "$work/a/Zimvel.Txt")" \
  "$(git -C "$work/memos.git" show main:Zimvel.Txt)"

git clone -q "$work/memos.git" "$work/b"
zv "$work/b" sync
check_eq "a clone's first sync succeeds" 0 "$status"
check_match "with nothing to commit" "nothing to commit" "$err"
check_eq "and sets the driver up there too" "$(printf '%q' "$E2E_BIN") merge %O %A %B" \
  "$(git -C "$work/b" config --local merge.zimvel.driver)"
check_eq "the attributes line is not written twice" 1 "$(grep -c merge=zimvel "$work/b/.gitattributes")"

# ---- Both clones change the memos: screens, shell, an edit on both, a removal on one ----------
edit "$work/a" 1 Milk "Milk and eggs"
zv "$work/a" remove 3 --title=Old
check_eq "Old removed in a" 0 "$status"
screen_add "$work/a" "From A's screen" "typed on a"
add "$work/a" "From A's shell" "piped on a"
edit "$work/b" 1 Milk "Oat milk"
screen_add "$work/b" "From B's screen" "typed on b"
add "$work/b" "From B's shell" "piped on b"
echo "a file of the user's" >"$work/b/notes.txt"  # never committed by sync

for round in 1 2; do
  for clone in a b; do
    # The second round finds the data directory as every command does: -C, then ZIMVEL_DIR.
    if [[ $round == 1 ]]; then
      zv "$work/$clone" sync
    elif [[ $clone == a ]]; then
      zv "$work" -C a sync
    else
      ZIMVEL_DIR="$work/b" zv "$work" sync
    fi
    check_eq "sync $round in $clone succeeds" 0 "$status"
    [[ $round == 1 && $clone == b ]] && b_first="$err"
    [[ $round == 2 ]] && check_match "sync 2 in $clone has nothing to commit" "nothing to commit" "$err"
  done
done
check_match "the driver kept both edits of Shopping" "kept both versions of memo 1: Shopping" "$b_first"
expected=("Shopping" "Shopping" "Dentist" "Library" "From B's screen" "From B's shell"
  "From A's screen" "From A's shell")
check_eq "b holds exactly the memos expected" "$(lines "${expected[@]}")" "$(titles "$work/b")"
check "a holds the same file" cmp -s "$work/a/Zimvel.Txt" "$work/b/Zimvel.Txt"
check_eq "both edits are kept, the base line is gone" $'Oat milk\r\nMilk and eggs\r' \
  "$(grep -a -e '^Milk' -e '^Oat' "$work/b/Zimvel.Txt")"
check_eq "one commit a sync, each with its message" \
  "$(lines "Added 2 memos, edited 1" "Added 2 memos, edited 1, removed 1" \
    "Added 4 memos; set up the memo-wise merge of Zimvel.Txt")" "$(subjects "$work/a")"
check_eq "and one merge, b's pull" 1 "$(git -C "$work/a" log --merges --format=%h | wc -l)"
check_eq "the syncs committed no other file" "$(lines .gitattributes Zimvel.Txt)" \
  "$(git -C "$work/a" log --no-merges --name-only --format= | sort -u | sed '/^$/d')"
check_eq "the user's other file is left out of every commit" "?? notes.txt" \
  "$(git -C "$work/b" status --porcelain)"
rm "$work/b/notes.txt"
check_eq "the remote has what both have" "$(git -C "$work/a" rev-parse HEAD)" \
  "$(git -C "$work/memos.git" rev-parse main)"

# ---- A plain git pull, with the driver set up ---------------------------------------------------
add "$work/a" "Round two from A" "a again"
git -C "$work/a" commit -q -m "A's memo" -- Zimvel.Txt && git -C "$work/a" push -q
add "$work/b" "Round two from B" "b again"
git -C "$work/b" commit -q -m "B's memo" -- Zimvel.Txt
pulled="$(git -C "$work/b" pull -q --no-rebase --no-edit 2>&1)"
check_eq "git pull merges through the driver" 0 "$?"
check_match "which says what it kept" "kept both versions of memo 9: Round two from B" "$pulled"
check_eq "and keeps both memos" "$(lines "${expected[@]}" "Round two from B" "Round two from A")" \
  "$(titles "$work/b")"
check "with no conflict marker" bash -c "! grep -aq '^<<<<<<<' '$work/b/Zimvel.Txt'"
git -C "$work/b" push -q && git -C "$work/a" pull -q --no-rebase --no-edit
check "a pulls the same file" cmp -s "$work/a/Zimvel.Txt" "$work/b/Zimvel.Txt"

# ---- A line-wise merge, with no driver: what sync prevents ---------------------------------------
git init -q --bare "$work/plain.git"
git clone -q "$work/plain.git" "$work/c" 2>/dev/null
add "$work/c" "Base memo" "both have it"
git -C "$work/c" add Zimvel.Txt && git -C "$work/c" commit -q -m base && git -C "$work/c" push -q -u origin main
git clone -q "$work/plain.git" "$work/d"
add "$work/c" "From C" "c's line"
git -C "$work/c" commit -q -am "C's memo" && git -C "$work/c" push -q
add "$work/d" "From D" "d's line"
git -C "$work/d" commit -q -am "D's memo"
git -C "$work/d" pull -q --no-rebase --no-edit >/dev/null 2>&1
check_eq "a line-wise merge of two memos added at the end fails" 1 "$?"
check "and leaves conflict markers in the data file" grep -aq '^<<<<<<<' "$work/d/Zimvel.Txt"
check_match "which the memo list shows as a memo's title" "<<<<<<< HEAD" "$(titles "$work/d")"
git -C "$work/d" merge --abort
zv "$work/d" sync
check_eq "sync there sets the driver up and merges" 0 "$status"
check_eq "with both memos and no marker" "$(lines "Base memo" "From D" "From C")" "$(titles "$work/d")"
check_match "its commit only sets the merge up" "committed: Set up the memo-wise merge of Zimvel.Txt" "$err"

# ---- Failures: git's message and the command; no work tree; no remote ----------------------------
printf '#!/bin/sh\necho "no more memos here" >&2\nexit 1\n' >"$work/plain.git/hooks/pre-receive"
chmod +x "$work/plain.git/hooks/pre-receive"
add "$work/d" "Not sent" "the remote refuses"
zv "$work/d" sync
check_eq "a refused push: status 1" 1 "$status"
check_match "git's own words, then the command that failed" \
  $'remote: no more memos here *\n(.*\n)*error: failed to push[^\n]*\nzimvel: git push: failed with exit status 1$' "$err"
check_eq "the memo is committed all the same" "Added 1 memo" "$(git -C "$work/d" log -1 --format=%s)"

# A .gitattributes that is a symbolic link (git reads none such) is never written through: the
# file it names may lie anywhere.
git init -q "$work/linked"
echo "the user's own file" >"$work/outside"
ln -s ../outside "$work/linked/.gitattributes"
add "$work/linked" "Linked" "attributes elsewhere"
zv "$work/linked" sync
check_eq "a .gitattributes that is a link: status 1" 1 "$status"
check_match "which is said" "zimvel: \.gitattributes is a symbolic link" "$err"
check_eq "the file it names is left as it was" "the user's own file" "$(cat "$work/outside")"
check "and nothing is committed" bash -c "! git -C '$work/linked' rev-parse -q --verify HEAD"

# A data file that is a symbolic link would be committed as the link, not the memos: refused,
# with nothing set up.
git init -q "$work/aside"
add "$work" "Kept aside" "in the file the link names"
ln -s ../Zimvel.Txt "$work/aside/Zimvel.Txt"
zv "$work/aside" sync
check_eq "a data file that is a link: status 1" 1 "$status"
check_match "which is said" "zimvel: Zimvel.Txt is a symbolic link" "$err"
check_eq "and nothing is written or committed" "?? Zimvel.Txt" "$(git -C "$work/aside" status --porcelain)"

mkdir "$work/loose"
add "$work/loose" "Loose" "no repository"
zv "$work/loose" sync
check_eq "outside a work tree: status 1" 1 "$status"
check_match "and how to make one" "not in a git work tree.*git init.*git remote add origin URL" "$err"

git init -q "$work/alone"
add "$work/alone" "Alone" "no remote"
echo "the user's own work" >"$work/alone/draft.txt"
git -C "$work/alone" add draft.txt
zv "$work/alone" sync
check_eq "with no remote: status 0" 0 "$status"
check_match "committed, and nothing sent" $'committed: Added 1 memo.*\n.*nothing was sent' "$err"
check_eq "the commit holds the memos alone, not what else was staged" \
  "$(lines .gitattributes Zimvel.Txt)" "$(git -C "$work/alone" show --name-only --format= HEAD)"
check_eq "which stays staged" "A  draft.txt" "$(git -C "$work/alone" status --porcelain)"

# An empty data file where HEAD has none (all memos removed after the file was deleted and that
# synced) is still committed, with a message.
# A deletion whose commit failed once (a hook refused it) is committed by the next sync, the
# data file being out of the index by then.
rm "$work/alone/Zimvel.Txt"
printf '#!/bin/sh\nexit 1\n' >"$work/alone/.git/hooks/pre-commit"
chmod +x "$work/alone/.git/hooks/pre-commit"
zv "$work/alone" sync
check_eq "a commit refused by a hook: status 1" 1 "$status"
rm "$work/alone/.git/hooks/pre-commit"
zv "$work/alone" sync
check_eq "the next sync commits the deletion: status 0" 0 "$status"
check_eq "the deleted data file synced" "Removed 1 memo" "$(git -C "$work/alone" log -1 --format=%s)"
add "$work/alone" "Brief" "soon gone"
zv "$work/alone" remove 1
zv "$work/alone" sync
check_eq "an empty data file new to HEAD: status 0" 0 "$status"
check_eq "committed with a message" "Changed the data file outside its memos" \
  "$(git -C "$work/alone" log -1 --format=%s)"
check_eq "the empty file is in HEAD" 0 "$(git -C "$work/alone" cat-file -s HEAD:Zimvel.Txt)"

e2e_finish
