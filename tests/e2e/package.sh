#!/usr/bin/env bash
# Installing: the manual page renders without a single warning, `cmake --install` puts the
# program in bin/, the page (compressed) in share/man/man1/ and the bash completion in
# share/bash-completion/completions/, and the Debian package holds the same three files with
# its copyright file and changelog, and the libraries they need declared.
# Usage: package.sh PATH-TO-ZIMVEL (the build tree is the folder above the binary's bin/)
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(dirname "$(dirname "$E2E_BIN")")"
page="$repo/docs/zimvel.1"
[[ -f "$build/CMakeCache.txt" ]] || e2e_bail "$build is a build tree"
version="$(sed -nE 's/^project\(zimvel VERSION ([0-9.]+).*/\1/p' "$repo/CMakeLists.txt")"

# -ww turns on every warning; a page that groff has anything to say about fails.
groff -ww -man -Tutf8 "$page" >/dev/null 2>"$E2E_WORK/groff.err"
check_eq "groff renders the manual page" 0 "$?"
check_eq "groff -ww has no warning" "" "$(cat "$E2E_WORK/groff.err")"
# Each command is an item of its own under COMMANDS: a tagged paragraph that starts with it.
item() {
  awk -v c="$1" 'prev == ".TP" && $1 ~ /^\.B[RI]?$/ && $2 == c { found = 1 } { prev = $0 }
    END { exit !found }' "$page"
}
for command in list show find export add edit remove import print merge sync help; do
  check "the page gives $command an item of its own" item "$command"
done

# check_tree NAME ROOT: ROOT holds a program that runs, the manual page and the completion as
# written.
check_tree() {
  check "$1: bin/zimvel is a program" test -x "$2/bin/zimvel"
  check_match "$1: it answers --version" "zimvel $version" "$("$2/bin/zimvel" --version 2>&1)"
  check "$1: share/man/man1/zimvel.1.gz is the manual page" cmp -s "$page" \
    <(gzip -dc "$2/share/man/man1/zimvel.1.gz")
  # gzip -n: no name and no time in the header (bytes 4 to 9: mtime 0, flags, OS), so the
  # same page always gives the same bytes.
  check_eq "$1: the page's gzip header holds no time" "00 00 00 00" \
    "$(od -An -tx1 -j4 -N4 "$2/share/man/man1/zimvel.1.gz" | xargs)"
  check "$1: no uncompressed manual page beside it" test ! -e "$2/share/man/man1/zimvel.1"
  check "$1: share/bash-completion/completions/zimvel is the completion" \
    cmp -s "$repo/completion/zimvel.bash" "$2/share/bash-completion/completions/zimvel"
}

cmake --install "$build" --prefix "$E2E_WORK/prefix" >"$E2E_WORK/install.log" 2>&1
status=$?
check_eq "cmake --install succeeds" 0 "$status"
((status == 0)) || sed 's/^/#   /' "$E2E_WORK/install.log"
check_tree "cmake --install" "$E2E_WORK/prefix"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$E2E_WORK/deb" >"$E2E_WORK/cpack.log" 2>&1
status=$?
check_eq "cpack -G DEB succeeds" 0 "$status"
((status == 0)) || sed 's/^/#   /' "$E2E_WORK/cpack.log"
packages=("$E2E_WORK"/deb/zimvel_*.deb)
if [[ -f "${packages[0]}" ]]; then
  dpkg-deb -x "${packages[0]}" "$E2E_WORK/unpacked"
  check_tree "the .deb" "$E2E_WORK/unpacked/usr"
  docs="$E2E_WORK/unpacked/usr/share/doc/zimvel"
  check "the .deb has its copyright file" cmp -s "$repo/docs/copyright" "$docs/copyright"
  check_match "the .deb's changelog begins with this version" "^zimvel \\($version\\) " \
    "$(gzip -dc "$docs/changelog.gz" 2>/dev/null | head -1)"
  depends="$(dpkg-deb -f "${packages[0]}" Depends)"
  for library in libc6 libncursesw6 libtinfo6; do
    check_match "the .deb depends on $library" "(^|, )${library//+/\\+}( |,|$)" "$depends"
  done
else
  check "cpack made a .deb" false
fi

e2e_finish
