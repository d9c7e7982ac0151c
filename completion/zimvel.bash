# Bash completion for zimvel: its commands, their options, export's formats, import's file, and
# directories after -C. Installed as share/bash-completion/completions/zimvel.

_zimvel() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]}"
  local commands="list show find export add edit remove import print help"
  COMPREPLY=()

  # The command is the first word that is neither an option before it nor a -C directory.
  local i command="" word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word="${COMP_WORDS[i]}"
    case "$word" in
      -C | --directory) ((i++)) ;;
      -*) ;;
      *)
        command="$word"
        break
        ;;
    esac
  done

  case "$prev" in
    -C | --directory)
      [[ -z "$command" ]] && mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
  esac

  case "$command" in
    "")
      if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "-C --directory= --help --version" -- "$cur")
        [[ "${COMPREPLY[0]-}" == *= ]] && compopt -o nospace 2>/dev/null
      else
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      fi
      ;;
    list | show | add | edit)
      [[ "$cur" == -* ]] && mapfile -t COMPREPLY < <(compgen -W "--help" -- "$cur")
      ;;
    remove)
      if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--title= --help" -- "$cur")
        [[ "${COMPREPLY[0]-}" == *= ]] && compopt -o nospace 2>/dev/null
      fi
      ;;
    import)
      if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--help" -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      ;;
    print)
      [[ "$cur" == -* ]] && mapfile -t COMPREPLY < <(compgen -W "--feed --help" -- "$cur")
      ;;
    find)
      [[ "$cur" == -* ]] &&
        mapfile -t COMPREPLY < <(compgen -W "-i -n --ignore-case --line-number --help --" -- "$cur")
      ;;
    export)
      if [[ "$prev" == --format ]]; then
        mapfile -t COMPREPLY < <(compgen -W "json markdown text" -- "$cur")
      elif [[ "$cur" == --format=* ]]; then
        mapfile -t COMPREPLY < <(compgen -P "--format=" -W "json markdown text" -- "${cur#--format=}")
      elif [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--format= --help" -- "$cur")
        [[ "${COMPREPLY[0]-}" == *= ]] && compopt -o nospace 2>/dev/null
      fi
      ;;
    help)
      [[ "$prev" == help ]] && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      ;;
  esac
}

complete -F _zimvel zimvel
