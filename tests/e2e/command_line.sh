#!/usr/bin/env bash
# The command line: --help and --version answer on stdout with status 0, anything else is
# refused with the usage on stderr and status 2. None of them needs a terminal or touches the
# current directory.
# Usage: command_line.sh PATH-TO-ZIMVEL
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(sed -nE 's/^project\(zimvel VERSION ([0-9.]+).*/\1/p' "$repo/CMakeLists.txt")"
[[ -n "$version" ]] || e2e_bail "the project version is in CMakeLists.txt"

# Runs the program with the given arguments in a fresh directory, no terminal anywhere.
# Sets status, out, err and cwd.
run=0
run_program() {
  run=$((run + 1))
  cwd="$E2E_WORK/cwd.$run"
  mkdir -p "$cwd"
  (cd "$cwd" && TERM=xterm-256color timeout 10 "$E2E_BIN" "$@" </dev/null \
    >"$E2E_WORK/out.$run" 2>"$E2E_WORK/err.$run")
  status=$?
  out="$(cat "$E2E_WORK/out.$run")"
  err="$(cat "$E2E_WORK/err.$run")"
}

check_untouched() { check_eq "$1: no file in the current directory" "" "$(ls -A "$cwd")"; }

run_program --help
check_eq "--help: exit status" 0 "$status"
check_match "--help: usage on stdout" '[Uu]sage' "$out"
check_match "--help: names --version" '--version' "$out"
check_eq "--help: nothing on stderr" "" "$err"
check_untouched --help

run_program --version
check_eq "--version: exit status" 0 "$status"
check_match "--version: names the program and version $version" \
  "[Zz]imvel.*(^|[^0-9.])${version//./\\.}([^0-9.]|$)" "$out"
check_eq "--version: nothing on stderr" "" "$err"
check_untouched --version

# Each entry is one command line, words split on blanks.
bad_command_lines=(
  "--bogus"
  "-x"
  "--versions"
  "Zimvel.Txt"
)
for command_line in "${bad_command_lines[@]}"; do
  read -ra words <<<"$command_line"
  run_program "${words[@]}"
  check_eq "'$command_line': exit status" 2 "$status"
  check_match "'$command_line': usage on stderr" '[Uu]sage' "$err"
  check_eq "'$command_line': nothing on stdout" "" "$out"
  check_untouched "'$command_line'"
done

e2e_finish
