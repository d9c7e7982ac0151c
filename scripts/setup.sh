#!/usr/bin/env bash
# Installs what building Zimvel needs and builds it, one line for each step.
#
#   scripts/setup.sh           the packages the program needs, then the program alone in
#                              build/ (scripts/run)
#   scripts/setup.sh --test    also the packages the tests need, then everything in build/ and
#                              in the sanitizer build build-asan/ (scripts/test)
#   scripts/setup.sh --check build|test|bench
#                              only checks that every program and file the build, the tests
#                              or the full benchmarks use is there, and names what is missing
#
# The packages, and the programs of them that are used, are listed in scripts/test-programs;
# after installing, the set-up checks that each program is found before it builds anything.
# The build shows its progress and, when it fails, the compiler's errors. ZIMVEL_JOBS, when
# set, is how many jobs the build runs at once (ninja's -j). Sourcing this file defines the
# functions without running anything.

zimvel_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
zimvel_program_list="$zimvel_repo/scripts/test-programs"

# One line saying what the setup is doing.
zimvel_step() { printf 'setup: %s\n' "$*"; }

# Prints the packages among "$@" that are not installed, one per line.
zimvel_missing_packages() {
  local package status
  for package in "$@"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" || status=""
    [[ "$status" == "install ok installed" ]] || printf '%s\n' "$package"
  done
}

# zimvel_kinds KIND: the kinds of lines of the list that KIND needs (each needs the ones
# before it): build, test, bench.
zimvel_kinds() {
  case "$1" in
    build) echo build ;;
    test) echo build test ;;
    bench) echo build test bench ;;
    *) return 1 ;;
  esac
}

# zimvel_list_items KIND: "PACKAGE<TAB>ITEM" for each program, file or "-" of the list that
# KIND needs, in the list's order. Plain bash: the check must work without the tools it checks.
zimvel_list_items() {
  local kinds when package items item
  kinds=" $(zimvel_kinds "$1") " || return
  while read -r when package items; do
    [[ -z "$when" || "$when" == \#* || -z "$items" || "$kinds" != *" $when "* ]] && continue
    for item in $items; do printf '%s\t%s\n' "$package" "$item"; done
  done <"$zimvel_program_list"
}

# zimvel_list_packages KIND: the packages KIND needs, each once.
zimvel_list_packages() {
  local package item
  local -A seen=()
  while IFS=$'\t' read -r package item; do
    [[ -n "${seen[$package]-}" ]] && continue
    seen[$package]=1
    printf '%s\n' "$package"
  done < <(zimvel_list_items "$1")
}

# zimvel_paste_line COMMAND WORD...: COMMAND and the words as a line to paste, wrapped to less
# than 80 columns with the lines after the first ended in a backslash.
zimvel_paste_line() {
  local line="$1" word
  shift
  for word in "$@"; do
    if ((${#line} + 1 + ${#word} > 76)); then
      printf '%s \\\n' "$line"
      line="  $word"
    else
      line+=" $word"
    fi
  done
  printf '%s\n' "$line"
}

# Installs the missing packages among "$@" as root; otherwise prints the lines to paste as root.
zimvel_install_packages() {
  local -a missing
  mapfile -t missing < <(zimvel_missing_packages "$@")
  ((${#missing[@]} == 0)) && return 0
  if [[ "$(id -u)" != 0 ]]; then
    {
      echo "setup: packages are missing; to install them, paste the lines below and then"
      echo "setup: run this again (su asks for root's password; with sudo instead, put"
      echo "setup: sudo sh -c in place of su -c):"
      # The closing quote goes with the last package, so the wrap counts it too.
      zimvel_paste_line "su -c 'apt-get update && apt-get install -y" \
        "${missing[@]:0:${#missing[@]}-1}" "${missing[-1]}'"
    } >&2
    return 1
  fi
  zimvel_step "installing: ${missing[*]}"
  local log
  log="$(mktemp "${TMPDIR:-/tmp}/zimvel-apt.XXXXXX")"
  if ! { apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } \
       </dev/null >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "setup: could not install ${missing[*]}" >&2
    return 1
  fi
  rm -f "$log"
}

# zimvel_check_programs KIND: every program (on PATH), file and package of the list that KIND
# needs is there; otherwise names each one missing, with its package, and returns 1.
zimvel_check_programs() {
  local package item
  local -a missing=()
  while IFS=$'\t' read -r package item; do
    case "$item" in
      -) [[ -z "$(zimvel_missing_packages "$package")" ]] ||
           missing+=("the package $package is not installed") ;;
      */*) [[ -e "$item" ]] || missing+=("$item is missing (package $package)") ;;
      *) type -P "$item" >/dev/null || missing+=("$item is not on PATH (package $package)") ;;
    esac
  done < <(zimvel_list_items "$1")
  ((${#missing[@]} == 0)) && return 0
  printf 'setup: %s\n' "${missing[@]}" >&2
  echo "setup: the $1 step needs each program and file of scripts/test-programs" >&2
  return 1
}

# zimvel_build DIR WHAT TARGET [CMAKE-OPTION...]: configures the tree in DIR for Ninja with
# the options given (when it is new, or when options are given), then builds TARGET ("all" for
# everything) in it. WHAT says in words what is built.
zimvel_build() {
  local dir="$1" what="$2" target="$3"
  shift 3
  local log="$dir/setup.log"
  mkdir -p "$dir"
  # A tree configured for another generator cannot be switched in place.
  if [[ -f "$dir/CMakeCache.txt" ]] &&
     ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  if [[ ! -f "$dir/build.ninja" ]] || (($# > 0)); then
    zimvel_step "configuring ${dir#"$zimvel_repo"/}/ (cmake)"
    if ! cmake -S "$zimvel_repo" -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
      cat "$log" >&2
      echo "setup: configuring $dir failed (log: $log)" >&2
      return 1
    fi
  fi
  zimvel_step "building $what in ${dir#"$zimvel_repo"/}/ (ninja)"
  local -a jobs=()
  [[ -n "${ZIMVEL_JOBS-}" ]] && jobs=(-j "$ZIMVEL_JOBS")
  # Ninja shows its progress, and a failing step with the compiler's errors; it re-runs cmake
  # by itself when a CMakeLists.txt changed.
  if ! (cd "$dir" && ninja "${jobs[@]}" "$target"); then
    echo "setup: building $what in $dir failed" >&2
    return 1
  fi
}

zimvel_setup() {
  local with_tests=0
  case "${1-}" in
    "") ;;
    --test) with_tests=1 ;;
    --check)
      zimvel_kinds "${2-}" >/dev/null || {
        echo "usage: scripts/setup.sh --check build|test|bench" >&2
        return 2
      }
      zimvel_check_programs "$2"
      return
      ;;
    *) echo "usage: scripts/setup.sh [--test | --check build|test|bench]" >&2; return 2 ;;
  esac
  if ((with_tests)); then
    local -a packages
    mapfile -t packages < <(zimvel_list_packages test)
    zimvel_install_packages "${packages[@]}" || return
    zimvel_check_programs test || return
    # The project's own checks treat every warning as an error.
    zimvel_build "$zimvel_repo/build" "everything" all -DZIMVEL_TESTS=ON -DZIMVEL_BENCH=ON \
      -DZIMVEL_WERROR=ON || return
    zimvel_build "$zimvel_repo/build-asan" "everything with AddressSanitizer and UBSan" all \
      -DZIMVEL_SANITIZE=ON -DZIMVEL_TESTS=ON -DZIMVEL_BENCH=ON -DZIMVEL_WERROR=ON || return
  else
    local -a packages
    mapfile -t packages < <(zimvel_list_packages build)
    zimvel_install_packages "${packages[@]}" || return
    zimvel_check_programs build || return
    # A new tree builds the program alone; one the test command set up keeps its options.
    local -a options=()
    [[ -f "$zimvel_repo/build/build.ninja" ]] || options=(-DZIMVEL_TESTS=OFF -DZIMVEL_BENCH=OFF)
    zimvel_build "$zimvel_repo/build" "zimvel" zimvel "${options[@]}" || return
  fi
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -uo pipefail
  zimvel_setup "$@"
fi
