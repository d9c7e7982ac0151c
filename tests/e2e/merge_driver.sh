#!/usr/bin/env bash
# zimvel merge as git's merge driver for Zimvel.Txt, with the real binary and Debian's git: two
# branches that each added a memo at the end and edited another merge with `git merge` and no
# conflict, the memos in order and the edit of both kept; a removal against an untouched memo
# goes; and the driver's failure (a BASE that is gone) leaves OURS as it was, with status 1.
# Needs git. Usage: merge_driver.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"
command -v git >/dev/null || e2e_bail "git is needed (Debian's git package)"

repo="$E2E_WORK/repo"
mkdir -p "$repo"
g() { git -C "$repo" -c user.name=T -c user.email=t@example.org "$@" >/dev/null 2>&1; }
g init -b main
printf 'Zimvel.Txt merge=zimvel\n' >"$repo/.gitattributes"
g config merge.zimvel.driver "$E2E_BIN merge %O %A %B"
printf 'Shopping\r\nmilk\r\n**\r\nCall back\r\n**\r\nOld\r\n**\r\n' >"$repo/Zimvel.Txt"
g add .
g commit -m base
g checkout -b other
printf 'Shopping\r\nmilk\r\nbread\r\n**\r\nCall back\r\n**\r\nOld\r\n**\r\nTheirs\r\n**\r\n' \
  >"$repo/Zimvel.Txt"
g commit -am other
g checkout main
printf 'Shopping\r\nmilk\r\neggs\r\n**\r\nCall back\r\n**\r\nOurs\r\n**\r\n' >"$repo/Zimvel.Txt"
g commit -am main

git -C "$repo" -c user.name=T -c user.email=t@example.org merge --no-edit other \
  >"$E2E_WORK/out" 2>"$E2E_WORK/err"
check_eq "git merge with the driver: status 0" 0 "$?"
want=$'Shopping\r\nmilk\r\neggs\r\n**\r\nShopping\r\nmilk\r\nbread\r\n**\r\nCall back\r\n**\r\nOurs\r\n**\r\nTheirs\r\n**\r\n'
check_eq "both edits and both additions kept, the removed memo gone, byte for byte" \
  "$(printf '%s' "$want" | od -c)" \
  "$(od -c <"$repo/Zimvel.Txt")"
check_match "the driver said which memo it kept twice" 'kept both versions of memo 1: Shopping' \
  "$(cat "$E2E_WORK/err" "$E2E_WORK/out")"
check "no conflict marker" bash -c "! grep -q '<<<<<<<' '$repo/Zimvel.Txt'"
check_eq "nothing left to commit" "" "$(git -C "$repo" status --porcelain)"

# A failure leaves OURS whole: BASE gone.
printf 'A\r\n**\r\n' >"$E2E_WORK/ours"
printf 'B\r\n**\r\n' >"$E2E_WORK/theirs"
(cd "$E2E_WORK" && "$E2E_BIN" merge gone ours theirs 2>"$E2E_WORK/err")
check_eq "a missing BASE: status 1" 1 "$?"
check_eq "a missing BASE: said" "zimvel: gone: File not found; nothing was written" \
  "$(cat "$E2E_WORK/err")"
check_eq "a missing BASE: OURS as it was" "$(printf 'A\r\n**\r\n' | od -c)" \
  "$(od -c <"$E2E_WORK/ours")"
e2e_finish
