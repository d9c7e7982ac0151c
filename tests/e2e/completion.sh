#!/usr/bin/env bash
# The bash completion: what it offers at each point of a command line.
# Usage: completion.sh PATH-TO-ZIMVEL (unused: the completion runs no program)
# shellcheck source=lib/tmux.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.bash"
e2e_init "${1-}"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../completion/zimvel.bash
source "$repo/completion/zimvel.bash"
check_eq "it completes zimvel" "complete -F _zimvel zimvel" "$(complete -p zimvel)"

mkdir -p "$E2E_WORK/notes" "$E2E_WORK/nothing"
cd "$E2E_WORK" || e2e_bail "the scratch folder"

# offered LINE: what completion offers for the last word of LINE (a trailing blank starts an
# empty word), sorted, on one line.
offered() {
  read -ra COMP_WORDS <<<"$1"
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _zimvel
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

cases=(
  "zimvel |add edit export find help import list print remove show"
  "zimvel s|show"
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
  "zimvel help |add edit export find help import list print remove show"
  "zimvel help list |"
  "zimvel show -|--help"
  "zimvel list |"
  "zimvel add -|--help"
  "zimvel edit -|--help"
  "zimvel remove 3 -|--help --title="
  "zimvel print -|--feed --help"
  "zimvel import -|--help"
  "zimvel import no|notes nothing"
  "zimvel -C notes re|remove"
)
for entry in "${cases[@]}"; do
  check_eq "'${entry%%|*}'" "${entry#*|}" "$(offered "${entry%%|*}")"
done

e2e_finish
