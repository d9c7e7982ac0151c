#!/usr/bin/env bash
# Installs what building Zimvel needs and builds it, saying nothing when all goes well.
#
#   scripts/setup.sh           packages for building and running, then build/
#   scripts/setup.sh --test    also the packages the tests need, and the sanitizer build in
#                              build-asan/
#
# Sourcing it defines the functions without running anything. Build output goes to
# setup.log in each build folder and is shown only when a step fails.

# Debian packages the build needs (tmux too, for the end-to-end tests and the benchmarks).
zimvel_build_packages=(g++ cmake ninja-build libncurses-dev libgtest-dev libgmock-dev
                       libbenchmark-dev tmux)
# Further packages only the test run needs: groff-base renders the manual page, strace injects
# the fault tests' faults, clang and its runtime (libclang-rt-14-dev) build the fuzzers, acl
# and attr (setfacl, getfattr...) check that a removal keeps the data file's ACL and extended
# attributes, python3-fusepy makes the slow file system a save is killed on. The
# end-to-end tests use tmux (above) and tools from Debian's essential packages (stty, tput,
# timeout, od, awk, perl, dpkg-deb).
zimvel_test_packages=(groff-base strace clang libclang-rt-14-dev acl attr python3-fusepy)

zimvel_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Prints the packages among "$@" that are not installed, one per line.
zimvel_missing_packages() {
  local package status
  for package in "$@"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" || status=""
    [[ "$status" == "install ok installed" ]] || printf '%s\n' "$package"
  done
}

# Installs the missing packages among "$@": quietly as root, otherwise says what to run.
zimvel_install_packages() {
  local -a missing
  mapfile -t missing < <(zimvel_missing_packages "$@")
  ((${#missing[@]} == 0)) && return 0
  if [[ "$(id -u)" != 0 ]]; then
    echo "setup: missing packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "setup: installing ${missing[*]}" >&2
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

# Configures (when not yet configured for Ninja) and builds the tree in $1; further arguments
# go to cmake.
zimvel_build() {
  local dir="$1"
  shift
  local log="$dir/setup.log"
  mkdir -p "$dir"
  # A tree configured for another generator cannot be switched in place.
  if [[ -f "$dir/CMakeCache.txt" ]] &&
     ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  : >"$log"
  if [[ ! -f "$dir/build.ninja" ]]; then
    if ! cmake -S "$zimvel_repo" -B "$dir" -G Ninja "$@" >>"$log" 2>&1; then
      cat "$log" >&2
      echo "setup: configuring $dir failed (log: $log)" >&2
      return 1
    fi
  fi
  # Ninja re-runs cmake by itself when a CMakeLists.txt changed.
  if ! ninja -C "$dir" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: building $dir failed (log: $log)" >&2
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
  else
    zimvel_install_packages "${zimvel_build_packages[@]}" || return
  fi
  zimvel_build "$zimvel_repo/build" || return
  if ((with_tests)); then
    zimvel_build "$zimvel_repo/build-asan" -DZIMVEL_SANITIZE=ON || return
  fi
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -uo pipefail
  zimvel_setup "$@"
fi
