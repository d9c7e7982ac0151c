#!/usr/bin/env bash
# The commands on a data file with a 16 GiB hole in it (a sparse file: NUL bytes, which every
# reader drops): each prints what it prints for the same file with one NUL byte for the hole,
# byte for byte,
# with the same status, and under a limit on its address space a few times what a small file
# needs, so that what it holds is bounded by the work in flight and never grows with the file.
# Usage: sparse_files.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

hole=8G
# A small file needs about 8 MB; the commands held 20 MB and more at 8 GiB when they grew with
# it. A sanitizer build maps terabytes of shadow at start, so it runs with no limit.
limit_kb=16000
if ldd "$E2E_BIN" 2>/dev/null | grep -q libasan; then limit_kb=unlimited; fi
# On a tmpfs a hole reads as the zero page; on a disk's file system its first reading fills the
# page cache with 8 GiB of zeros, slowly, on a machine others share.
holes="$E2E_WORK"
if [[ "$(stat -f -c %T /dev/shm 2>/dev/null)" == tmpfs ]] &&
  shm="$(mktemp -d /dev/shm/zimvel-sparse.XXXXXX 2>/dev/null)"; then
  holes="$shm"
  trap 'rm -rf "$shm"; e2e_cleanup' EXIT
fi
sparse="$holes/sparse"
plain="$E2E_WORK/plain"
mkdir -p "$sparse" "$plain"

# shape BEFORE AFTER: the sparse data file, BEFORE then the hole then AFTER, and the same file
# with one NUL byte for the hole.
shape() {
  printf '%b' "$1" >"$sparse/Zimvel.Txt"
  truncate -s "+$hole" "$sparse/Zimvel.Txt" || e2e_bail "no sparse file can be made here"
  printf '%b' "$2" >>"$sparse/Zimvel.Txt"
  printf '%b\0%b' "$1" "$2" >"$plain/Zimvel.Txt"
}

# run DIR ARGS...: the program on DIR's data file under the address-space limit; sets out and
# status.
run() {
  local dir="$1"
  shift
  out="$(ulimit -v "$limit_kb" && "$E2E_BIN" -C "$dir" "$@" 2>&1; echo "status $?")"
  out="${out//$dir/DIR}"
}

# The hole inside a body line of the memo between two others, the last memo's last line
# ending in a lone LF before a Ctrl-Z and text behind it.
files=('A\r\n**\r\nTitle\r\nabc|def\r\n**\r\nLast\r\nlast\n\x1atail\r\n')
commands=("list" "export" "show 2" "find -i DEF" "remove 1")
for file in "${files[@]}"; do
  shape "${file%%|*}" "${file#*|}"
  for command in "${commands[@]}"; do
    read -ra words <<<"$command"
    run "$plain" "${words[@]}"
    expected="$out"
    run "$sparse" "${words[@]}"
    check_eq "'$command' on ${file//\\/\\\\}: as with one NUL, in $limit_kb KiB" \
      "$expected" "$out"
  done
  # What the removal leaves: the same file in both.
  check "remove 1 on ${file//\\/\\\\}: the same new file" cmp -s "$plain/Zimvel.Txt" \
    "$sparse/Zimvel.Txt"
done

e2e_finish
