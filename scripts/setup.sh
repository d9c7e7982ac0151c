#!/usr/bin/env bash
# Installs what building Zimvel needs and builds it, one line for each step.
#
#   scripts/setup.sh           the packages the program needs, then the program alone in
#                              build/ (scripts/run)
#   scripts/setup.sh --test    also the packages the tests need, then everything in build/ and
#                              in the sanitizer build build-asan/ (scripts/test)
#
# The build shows its progress and, when it fails, the compiler's errors. ZIMVEL_JOBS, when
# set, is how many jobs the build runs at once (ninja's -j). Sourcing this file defines the
# functions without running anything.

# Debian packages the program's build needs.
zimvel_build_packages=(g++ cmake ninja-build libncurses-dev)
# Further packages for the tests and benchmarks: GoogleTest and Google Benchmark; tmux drives
# the end-to-end tests; groff-base renders the manual page, strace injects the fault tests'
# faults, clang and its runtime (libclang-rt-14-dev) build the fuzzers and the clang build,
# clang-format-14 checks the layout of the sources, acl and attr (setfacl, getfattr...) check
# that a removal keeps the data file's ACL and extended attributes, and python3-fusepy makes
# the slow file system a save is killed on; git carries memos between clones for sync's tests.
# The end-to-end tests also use tools from Debian's essential packages (stty, tput, timeout,
# od, awk, perl, dpkg-deb).
zimvel_test_packages=(libgtest-dev libgmock-dev libbenchmark-dev tmux groff-base strace clang
                      libclang-rt-14-dev clang-format-14 acl attr python3-fusepy git)

zimvel_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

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

# Installs the missing packages among "$@" as root; otherwise says what to run.
zimvel_install_packages() {
  local -a missing
  mapfile -t missing < <(zimvel_missing_packages "$@")
  ((${#missing[@]} == 0)) && return 0
  if [[ "$(id -u)" != 0 ]]; then
    echo "setup: these packages are missing: ${missing[*]}" >&2
    echo "setup: install them as root (su -c '...' or sudo): apt-get install ${missing[*]}" >&2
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
    *) echo "usage: scripts/setup.sh [--test]" >&2; return 2 ;;
  esac
  if ((with_tests)); then
    zimvel_install_packages "${zimvel_build_packages[@]}" "${zimvel_test_packages[@]}" || return
    # The project's own checks treat every warning as an error.
    zimvel_build "$zimvel_repo/build" "everything" all -DZIMVEL_TESTS=ON -DZIMVEL_BENCH=ON \
      -DZIMVEL_WERROR=ON || return
    zimvel_build "$zimvel_repo/build-asan" "everything with AddressSanitizer and UBSan" all \
      -DZIMVEL_SANITIZE=ON -DZIMVEL_TESTS=ON -DZIMVEL_BENCH=ON -DZIMVEL_WERROR=ON || return
  else
    zimvel_install_packages "${zimvel_build_packages[@]}" || return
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
