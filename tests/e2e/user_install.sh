#!/usr/bin/env bash
# Installing for one user (scripts/install) in a home of its own: the program, its manual page
# and its completion land under ~/.local, where the shell, man and bash-completion find them;
# what to add to PATH or MANPATH is said only when they would not; --uninstall takes the
# three files away again.
# Usage: user_install.sh PATH-TO-ZIMVEL (the build tree is the folder above the binary's bin/)
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(dirname "$(dirname "$E2E_BIN")")"
[[ -f "$build/CMakeCache.txt" ]] || e2e_bail "$build is a build tree"
home="$E2E_WORK/home"
local_bin="$home/.local/bin"
mkdir -p "$home"
version="$(sed -nE 's/^project\(zimvel VERSION ([0-9.]+).*/\1/p' "$repo/CMakeLists.txt")"

# as_user PATH [NAME=VALUE...] COMMAND...: runs the command with only that home, that PATH and
# the variables given (no MANPATH, XDG_DATA_HOME or BASH_COMPLETION_USER_DIR of the caller's).
as_user() {
  local path="$1"
  shift
  env -u MANPATH -u XDG_DATA_HOME -u BASH_COMPLETION_USER_DIR HOME="$home" PATH="$path" "$@"
}
system_path=/usr/local/bin:/usr/bin:/bin

# Installing, from a shell whose PATH lacks ~/.local/bin, in a home without a ~/.profile.
as_user "$system_path" bash "$repo/scripts/install" --build "$build" >"$E2E_WORK/out" 2>&1
check_eq "scripts/install succeeds without root's folders" 0 "$?"
check "~/.local/bin/zimvel is the program" cmp -s "$E2E_BIN" "$local_bin/zimvel"
check_match "it runs" "zimvel $version" "$("$local_bin/zimvel" --version 2>&1)"
check "~/.local/share/man/man1/zimvel.1.gz is the manual page" cmp -s "$repo/docs/zimvel.1" \
  <(gzip -dc "$home/.local/share/man/man1/zimvel.1.gz")
check "~/.local/share/bash-completion/completions/zimvel is the completion" \
  cmp -s "$repo/completion/zimvel.bash" "$home/.local/share/bash-completion/completions/zimvel"
check_eq "nothing else is installed" "bin/zimvel
share/bash-completion/completions/zimvel
share/man/man1/zimvel.1.gz" "$(cd "$home/.local" && find . -type f | sed 's#^\./##' | sort)"
check_match "it says where the program is" "the program is ~/.local/bin/zimvel" \
  "$(cat "$E2E_WORK/out")"
check_eq "in lines under 80 columns" "" "$(awk 'length($0) >= 80' "$E2E_WORK/out")"
check_match "and what to add to PATH" 'export PATH="\$HOME/.local/bin:\$PATH"' \
  "$(cat "$E2E_WORK/out")"
check_eq "and nothing about MANPATH or the completion" "" \
  "$(grep -E 'MANPATH|completion reads|bash-completion package' "$E2E_WORK/out")"

# With a ~/.profile that puts ~/.local/bin on PATH at login (Debian's does), it says so.
printf 'if [ -d "$HOME/.local/bin" ] ; then\n    PATH="$HOME/.local/bin:$PATH"\nfi\n' \
  >"$home/.profile"
as_user "$system_path" bash "$repo/scripts/install" --build "$build" >"$E2E_WORK/out" 2>&1
check_match "with Debian's ~/.profile: it names the next login" \
  "~/.profile puts ~/.local/bin on PATH at your next login" "$(cat "$E2E_WORK/out")"
# A login shell of that user has it on PATH, and finds the program by its name.
check_eq "a login shell finds zimvel" "$local_bin/zimvel" \
  "$(as_user "$system_path" bash -lc 'command -v zimvel' 2>/dev/null)"

# With ~/.local/bin on PATH there is nothing to add: man finds the page by itself, and
# bash-completion's loader the completion.
user_path="$local_bin:$system_path"
as_user "$user_path" bash "$repo/scripts/install" --build "$build" >"$E2E_WORK/out" 2>&1
check_eq "with ~/.local/bin on PATH: only where it is and how to remove it" 2 \
  "$(wc -l <"$E2E_WORK/out")"
check_eq "man finds the page under ~/.local" "$home/.local/share/man/man1/zimvel.1.gz" \
  "$(as_user "$user_path" man -w zimvel 2>&1)"
check_match "man shows it" "^ZIMVEL\\(1\\)" \
  "$(as_user "$user_path" man -P cat zimvel 2>/dev/null | head -1)"
completed="$(as_user "$user_path" bash -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion zimvel && complete -p zimvel
  COMP_WORDS=(zimvel sh) COMP_CWORD=1 COMP_LINE="zimvel sh" COMP_POINT=9
  _zimvel zimvel sh zimvel
  printf "%s\n" "${COMPREPLY[@]}"' 2>&1)"
check_eq "bash-completion loads it from ~/.local and it completes" "complete -F _zimvel zimvel
show" "$completed"

# A MANPATH set without the folder is named, with the line to add.
as_user "$user_path" MANPATH=/usr/share/man bash "$repo/scripts/install" --build "$build" \
  >"$E2E_WORK/out" 2>&1
check_match "MANPATH without the folder: the line to add" \
  'export MANPATH="\$HOME/.local/share/man:\$MANPATH"' "$(cat "$E2E_WORK/out")"

# A completion folder of the user's own elsewhere is named, with the link to make.
as_user "$user_path" BASH_COMPLETION_USER_DIR="$home/completions" \
  bash "$repo/scripts/install" --build "$build" >"$E2E_WORK/out" 2>&1
check_match "another completion folder: the link to make" \
  "ln -s ~/.local/share/bash-completion/completions/zimvel $home/completions/completions/" \
  "$(cat "$E2E_WORK/out")"

# Uninstalling takes the three files away, and says so.
as_user "$user_path" bash "$repo/scripts/install" --uninstall >"$E2E_WORK/out" 2>&1
check_eq "--uninstall succeeds" 0 "$?"
check_eq "--uninstall leaves no file" "" "$(find "$home/.local" -type f)"
check_eq "--uninstall names each file it removed" 3 "$(grep -c '^install: removed ' "$E2E_WORK/out")"
as_user "$user_path" bash "$repo/scripts/install" --uninstall >"$E2E_WORK/out" 2>&1
check_eq "--uninstall again: nothing to do, no failure" "0:" "$?:$(cat "$E2E_WORK/out")"

e2e_finish
