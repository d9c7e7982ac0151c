#!/usr/bin/env bash
# The set-up's list of programs (scripts/test-programs): the check names every program or file
# that is missing, with its package, and fails; the advice for a plain user is lines one can
# paste that install exactly the missing packages; and each package named really ships what
# the list says it does.
# Usage: program_list.sh PATH-TO-ZIMVEL (unused: the set-up is checked, not the program)
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
setup="$repo/scripts/setup.sh"

# shim_path NAME DIR...: a folder of links to every program on PATH but the ones named in DIR
# (a PATH of one folder, the real one less those programs), printed.
shim_path() {
  local shim="$E2E_WORK/shim.$1" dir program name
  shift
  local removed=" $* "
  mkdir -p "$shim"
  local IFS=:
  for dir in $PATH; do
    for program in "$dir"/*; do
      name="${program##*/}"
      [[ -x "$program" && ! -e "$shim/$name" ]] || continue
      [[ "$removed" == *" $name "* ]] && continue
      ln -s "$program" "$shim/$name"
    done
  done
  echo "$shim"
}

# The list as it is, on this PATH: everything there, nothing said.
bash "$setup" --check test >"$E2E_WORK/out" 2>"$E2E_WORK/err"
check_eq "the full PATH: the check passes" 0 "$?"
check_eq "the full PATH: nothing said" "" "$(cat "$E2E_WORK/out" "$E2E_WORK/err")"

# One or more programs taken off PATH: each is named with its package, and nothing else is.
cases=(
  "tmux|tmux is not on PATH (package tmux)"
  "strace python3|strace is not on PATH (package strace);python3 is not on PATH (package python3)"
  "git setfacl awk|git is not on PATH (package git);setfacl is not on PATH (package acl);awk is not on PATH (package mawk)"
)
for case in "${cases[@]}"; do
  removed="${case%%|*}"
  # shellcheck disable=SC2086  # one argument per program
  shim="$(shim_path "${removed// /_}" $removed)"
  PATH="$shim" bash "$setup" --check test >"$E2E_WORK/out" 2>"$E2E_WORK/err"
  check_eq "without $removed: the check fails" 1 "$?"
  named="$(grep -v 'scripts/test-programs' "$E2E_WORK/err" | sed 's/^setup: //' | paste -sd';')"
  check_eq "without $removed: each is named with its package" "${case#*|}" "$named"
  check_eq "without $removed: nothing on standard output" "" "$(cat "$E2E_WORK/out")"
done

# A file of the list that is missing, and a package that is not installed, in a copy of the
# scripts whose list names them.
copy="$E2E_WORK/copy"
mkdir -p "$copy/scripts"
cp "$setup" "$copy/scripts/"
sed -e 's#/usr/lib/python3/dist-packages/fusepy.py#/nonexistent/fusepy.py#' \
  -e 's#^test    libgtest-dev .*#test    zimvel-no-such-package  -#' \
  "$repo/scripts/test-programs" >"$copy/scripts/test-programs"
bash "$copy/scripts/setup.sh" --check test 2>"$E2E_WORK/err"
check_eq "a missing file: the check fails" 1 "$?"
check_eq "a missing file and package: both named" \
  "the package zimvel-no-such-package is not installed;/nonexistent/fusepy.py is missing (package python3-fusepy)" \
  "$(grep -v 'scripts/test-programs' "$E2E_WORK/err" | sed 's/^setup: //' | paste -sd';')"
bash "$copy/scripts/setup.sh" --check build 2>"$E2E_WORK/err"
check_eq "the build alone needs neither" 0 "$?"

# A plain user's advice. Stand-ins on PATH: id says user 1000, dpkg-query calls three packages
# missing (more than fit on one line with the command), su and apt-get write down what they
# were asked to do.
fake="$E2E_WORK/fake"
mkdir -p "$fake"
missing_packages="libbenchmark-dev libclang-rt-14-dev clang-format-14 python3-fusepy bash-completion"
cat >"$fake/id" <<'EOF'
#!/bin/sh
echo 1000
EOF
cat >"$fake/dpkg-query" <<EOF
#!/bin/sh
for package in $missing_packages; do [ "\$3" = "\$package" ] && exit 1; done
printf 'install ok installed'
EOF
cat >"$fake/su" <<EOF
#!/bin/sh
[ "\$1" = -c ] || exit 9
exec sh -c "\$2"
EOF
cat >"$fake/apt-get" <<EOF
#!/bin/sh
echo "\$*" >>"$E2E_WORK/apt-get.calls"
EOF
chmod +x "$fake"/*
PATH="$fake:$PATH" bash "$setup" --test >"$E2E_WORK/out" 2>"$E2E_WORK/err"
check_eq "a plain user missing packages: the set-up fails" 1 "$?"
check_eq "a plain user: nothing built" "" "$(cat "$E2E_WORK/out")"
sed -n "/^su -c '/,\$p" "$E2E_WORK/err" >"$E2E_WORK/advice"
check "the advice has a line beginning with su -c '" test -s "$E2E_WORK/advice"
check_eq "every line of what is printed is under 80 columns" "" \
  "$(awk 'length($0) >= 80' "$E2E_WORK/err")"
check_eq "the lines to paste end the advice" "$(tail -1 "$E2E_WORK/err")" \
  "$(tail -1 "$E2E_WORK/advice")"
# Pasted as printed into bash: su runs apt-get update, then the install of just those.
PATH="$fake:$PATH" bash "$E2E_WORK/advice" >"$E2E_WORK/pasted.out" 2>&1
check_eq "the advice pasted runs" 0 "$?"
check_eq "it updates, then installs exactly the missing packages" \
  "update|install -y $missing_packages" "$(paste -sd'|' "$E2E_WORK/apt-get.calls")"

# Each package of the list ships what the list says, itself or through a package it depends
# on (python3 through python3-minimal): a program of that name in a bin folder, or the file
# itself, or the program found on PATH resolves to one of its files (awk, an alternative, is
# mawk's).
ships_itself() {
  local package="$1" item="$2" found
  if [[ "$item" == */* ]]; then
    dpkg -L "$package" 2>/dev/null | grep -qxF "$item"
    return
  fi
  dpkg -L "$package" 2>/dev/null | grep -qE "^(/usr)?/s?bin/${item//+/\\+}\$" && return 0
  found="$(realpath "$(type -P "$item")" 2>/dev/null)" || return 1
  dpkg -S "$found" "${found#/usr}" 2>/dev/null | grep -q "^$package\(:[a-z0-9]*\)\?: "
}
ships() {
  local package
  ships_itself "$1" "$2" && return 0
  for package in $(dpkg-query -W -f='${Pre-Depends},${Depends}' "$1" 2>/dev/null | tr ',|' '\n\n' |
                   sed 's/[ (].*//; s/:any$//; /^$/d'); do
    ships_itself "$package" "$2" && return 0
  done
  return 1
}
installed() { dpkg -s "$1" >/dev/null 2>&1; }
while IFS=$'\t' read -r package item; do
  if [[ "$item" == - ]]; then
    check "the package $package is installed" installed "$package"
  else
    check "$item comes from the package $package" ships "$package" "$item"
  fi
done < <(source "$setup" && zimvel_list_items test)

e2e_finish
