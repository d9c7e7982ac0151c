#!/usr/bin/env bash
# The bash completion: what it offers at each point of a command line, with the words split as
# bash splits them (at "=" too) and as they are without "=" among COMP_WORDBREAKS, and in a
# real interactive bash on a terminal.
# Usage: completion.sh PATH-TO-ZIMVEL (run for the title of the memo that remove names)
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../completion/zimvel.bash
source "$repo/completion/zimvel.bash"
check_eq "it completes zimvel" "complete -F _zimvel zimvel" "$(complete -p zimvel)"

here="$E2E_WORK/here"
mkdir -p "$here/notes" "$here/nothing"
cd "$here" || e2e_bail "the scratch folder"

# The program the completion runs, as "zimvel" on PATH.
mkdir -p "$E2E_WORK/bin"
ln -s "$E2E_BIN" "$E2E_WORK/bin/zimvel"
export PATH="$E2E_WORK/bin:$PATH"
printf 'Shopping\r\n**\r\nCall back\r\n**\r\n' >"$here/notes/Zimvel.Txt"

# offered LINE: what completion offers for the last word of LINE (a trailing blank starts an
# empty word), sorted, on one line; the words split at blanks only, as without "=" among
# COMP_WORDBREAKS.
offered() {
  read -ra COMP_WORDS <<<"$1"
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _zimvel
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

# offered_split LINE: the same with the words split as bash splits them by default: an "=" is
# a word of its own ("--format=m" is "--format" "=" "m"; "--format=" ends in the word "=").
offered_split() {
  local words=() word
  read -ra words <<<"$1"
  COMP_WORDS=()
  for word in "${words[@]}"; do
    while [[ "$word" == *=* ]]; do
      [[ -n "${word%%=*}" ]] && COMP_WORDS+=("${word%%=*}")
      COMP_WORDS+=("=")
      word="${word#*=}"
    done
    [[ -n "$word" ]] && COMP_WORDS+=("$word")
  done
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _zimvel
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

cases=(
  "zimvel |add edit export find help import list merge print remove show sync"
  "zimvel s|show sync"
  "zimvel -|--directory= --help --version -C"
  "zimvel -C |notes nothing"
  "zimvel -C no|notes nothing"
  "zimvel --directory n|notes nothing"
  "zimvel -C notes f|find"
  "zimvel find -|-- --help --ignore-case --line-number -i -n"
  "zimvel find -i milk -|-- --help --ignore-case --line-number -i -n"
  "zimvel export -|--format= --help"
  "zimvel export --format=|--format=json --format=markdown --format=text"
  "zimvel export --format=m|--format=markdown"
  "zimvel export --format |json markdown text"
  "zimvel help |add edit export find help import list merge print remove show sync"
  "zimvel help list |"
  "zimvel show -|--help"
  "zimvel list |"
  "zimvel sy|sync"
  "zimvel sync -|--help"
  "zimvel sync |"
  "zimvel add -|--help"
  "zimvel edit -|--help"
  "zimvel remove 3 -|--help --title="
  "zimvel print -|--feed --help"
  "zimvel import -|--help"
  "zimvel import no|notes nothing"
  "zimvel m|merge"
  "zimvel merge no|notes nothing"
  "zimvel merge notes no|notes nothing"
  "zimvel merge -|--help"
  "zimvel -C notes re|remove"
  "zimvel --directory=|--directory=notes --directory=nothing"
  "zimvel --directory=no|--directory=notes --directory=nothing"
  "zimvel --directory=notes f|find"
  "zimvel -C notes remove 2 --title=|--title=Call\\ back"
  "zimvel -C notes remove 2 --title |Call\\ back"
  "zimvel -C notes remove --title=C 2|"
  "zimvel -C notes remove 1 --title=Ca|"
  "zimvel -C nothing remove 1 --title=|"
)
for entry in "${cases[@]}"; do
  check_eq "'${entry%%|*}'" "${entry#*|}" "$(offered "${entry%%|*}")"
done

# As bash splits the words: after "=" the value alone, which readline puts after the "=".
split_cases=(
  "zimvel export --format=|json markdown text"
  "zimvel export --format=m|markdown"
  "zimvel export --format m|markdown"
  "zimvel --directory=|notes nothing"
  "zimvel --directory=no|notes nothing"
  "zimvel --directory=notes f|find"
  "zimvel --directory=notes export --format=t|text"
  "zimvel -C notes remove 2 --title=|Call\\ back"
  "zimvel --directory=notes remove 1 --title=Sh|Shopping"
  "zimvel export --format=json -|--format= --help"
)
for entry in "${split_cases[@]}"; do
  check_eq "'${entry%%|*}', split at '='" "${entry#*|}" "$(offered_split "${entry%%|*}")"
done

# In a real bash on a terminal: the completion registered, a Tab after "=" fills in the value.
cat >"$E2E_WORK/bashrc" <<RC
PS1='$ '
source $(printf '%q' "$repo/completion/zimvel.bash")
cd $(printf '%q' "$here")
RC
E2E_SESSION=bash
e2e_tmux new-session -d -s bash -x 100 -y 10 \
  "env PATH=$(printf '%q' "$PATH") TERM=xterm bash --noprofile --rcfile $(printf '%q' "$E2E_WORK/bashrc") -i"
e2e_wait_text '$ ' || e2e_bail "an interactive bash"
e2e_keys 'complete -p zimvel' Enter
check "real bash: the completion registered" e2e_wait_text "complete -F _zimvel zimvel"
typed=(
  "zimvel export --format=m|zimvel export --format=markdown"
  "zimvel --directory=note|zimvel --directory=notes"
  "zimvel -C notes remove 2 --title=|zimvel -C notes remove 2 --title=Call\\ back"
)
for entry in "${typed[@]}"; do
  e2e_keys C-u "${entry%%|*}" Tab
  check "real bash, '${entry%%|*}' and Tab" e2e_wait_text "\$ ${entry#*|}"
done

e2e_finish
