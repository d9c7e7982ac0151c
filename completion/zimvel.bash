# Bash completion for zimvel: its commands, their options, export's formats, the files of
# import and merge, directories after -C, and the title of the memo to remove after --title; a
# value after "=" as after a blank. Installed as share/bash-completion/completions/zimvel.

_zimvel() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]-}"
  local commands="list show find export add edit remove import print merge sync help"
  COMPREPLY=()

  # "--opt=value": with "=" among COMP_WORDBREAKS (bash's default) it comes as the words
  # "--opt", "=" and "value" (or "=" alone right after the "="), and readline puts what is
  # offered after the "="; without it, as one word, and what is offered must repeat "--opt=".
  # Either way the value is completed as after "--opt value".
  local repeat=""
  if [[ "$cur" == "=" && "$prev" == --* ]]; then
    cur=""
  elif [[ "$prev" == "=" ]] && ((COMP_CWORD >= 2)) && [[ "${COMP_WORDS[COMP_CWORD - 2]}" == --* ]]; then
    prev="${COMP_WORDS[COMP_CWORD - 2]}"
  elif [[ "$cur" == --*=* ]]; then
    repeat="${cur%%=*}="
    prev="${cur%%=*}"
    cur="${cur#*=}"
  fi

  # The command is the first word that is neither an option before it nor a -C directory;
  # the directories are kept for the program's own look at the memos.
  local i command="" word directories=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word="${COMP_WORDS[i]}"
    case "$word" in
      -C | --directory)
        [[ "${COMP_WORDS[i + 1]-}" == "=" ]] && ((i++))
        ((i++))
        directories+=(-C "${COMP_WORDS[i]-}")
        ;;
      --directory=*) directories+=(-C "${word#--directory=}") ;;
      -C*) directories+=(-C "${word#-C}") ;;
      -*) [[ "${COMP_WORDS[i + 1]-}" == "=" ]] && ((i += 2)) ;;
      *)
        command="$word"
        break
        ;;
    esac
  done

  case "$prev" in
    -C | --directory)
      [[ -z "$command" ]] && mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      COMPREPLY=("${COMPREPLY[@]/#/$repeat}")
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
    list | show | add | edit | sync)
      [[ "$cur" == -* ]] && mapfile -t COMPREPLY < <(compgen -W "--help" -- "$cur")
      ;;
    remove)
      if [[ "$prev" == --title ]]; then
        # The title of the memo named, as the program reads it.
        local number="" title
        for word in "${COMP_WORDS[@]:i+1:COMP_CWORD-i-1}"; do
          [[ "$word" =~ ^[0-9]+$ ]] && number="$word"
        done
        if [[ -n "$number" ]]; then
          title="$("${COMP_WORDS[0]}" "${directories[@]}" show "$number" 2>/dev/null | head -n 1)"
          [[ -n "$title" && "$title" == "$cur"* ]] && COMPREPLY=("$(printf '%q' "$title")")
        fi
      elif [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--title= --help" -- "$cur")
        [[ "${COMPREPLY[0]-}" == *= ]] && compopt -o nospace 2>/dev/null
      fi
      ;;
    import | merge)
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
      elif [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--format= --help" -- "$cur")
        [[ "${COMPREPLY[0]-}" == *= ]] && compopt -o nospace 2>/dev/null
      fi
      ;;
    help)
      [[ "$prev" == help ]] && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      ;;
  esac
  ((${#COMPREPLY[@]} > 0)) && COMPREPLY=("${COMPREPLY[@]/#/$repeat}")
  return 0
}

complete -F _zimvel zimvel
