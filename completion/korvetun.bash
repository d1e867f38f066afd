# Bash completion of korvetun: its options (read from its own --help, so the
# list is the program's), backends and serial devices after --com1 and
# --com2, and command programs (the .PRG files here, without the extension).

# Every option the program lists, and the name of the value it takes, from
# "  --keys FILE   ..." and "  -h, --help   ..." lines of its --help.
_korvetun_read_options() {
  local command=$1 line names entry
  _korvetun_options=()
  _korvetun_values=()
  while IFS= read -r line; do
    [[ $line == "  -"* ]] || continue
    names=${line#  }
    names=${names%%  *}
    while [[ -n $names ]]; do
      entry=${names%%, *}
      [[ $entry == "$names" ]] && names= || names=${names#*, }
      _korvetun_options+=("${entry%% *}")
      [[ $entry == *" "* ]] && _korvetun_values["${entry%% *}"]=${entry#* }
    done
  done < <("$command" --help 2>/dev/null)
}

# The replies, less what bash keeps of the word before its last colon.
_korvetun_reply() {
  local cur=$1
  shift
  COMPREPLY=("$@")
  if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
    local keep=${cur%"${cur##*:}"} i
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]=${COMPREPLY[i]#"$keep"}
      [[ -n ${COMPREPLY[i]} ]] || unset -v 'COMPREPLY[i]'
    done
  fi
}

_korvetun_backends() {
  local cur=$1 device
  if [[ $cur == /* || $cur == .* || $cur == \~* ]]; then
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  local words=(pty pty: tcp: listen: exec: replay: loop demo none)
  for device in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
    [[ -e $device ]] && words+=("$device")
  done
  local matches
  mapfile -t matches < <(compgen -W "${words[*]}" -- "$cur")
  [[ ${#matches[@]} -eq 1 && ${matches[0]} == *: ]] && compopt -o nospace
  _korvetun_reply "$cur" "${matches[@]}"
}

_korvetun_programs() {
  local cur=$1 file names=()
  shopt -q nullglob && local had_nullglob=1
  shopt -s nullglob
  for file in *.[Pp][Rr][Gg]; do names+=("${file%.*}"); done
  [[ -n ${had_nullglob-} ]] || shopt -u nullglob
  mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
}

_korvetun_value() {
  local kind=$1 cur=$2
  case $kind in
    BACKEND) _korvetun_backends "$cur" ;;
    FILE*) compopt -o filenames; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    DIR) compopt -o filenames; mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    *=DIR)
      if [[ $cur == ?=* ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -d -- "${cur#?=}")
        # bash replaces only what follows the "=" when "=" breaks words.
        if [[ $COMP_WORDBREAKS != *=* ]]; then
          local i
          for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=${cur:0:2}${COMPREPLY[i]}; done
        fi
      fi ;;
    # A value written in lower case in --help is the one word to give.
    [a-z0-9]*) mapfile -t COMPREPLY < <(compgen -W "$kind" -- "$cur") ;;
    *) compopt -o default; COMPREPLY=() ;;
  esac
}

_korvetun() {
  local -a _korvetun_options
  local -A _korvetun_values
  _korvetun_read_options "$1"

  # The words as typed, colons and equals signs kept in them.
  local line=${COMP_LINE:0:COMP_POINT} words cur prev
  read -ra words <<<"$line"
  if [[ $line == *[[:space:]] ]]; then
    cur=
    prev=${words[${#words[@]}-1]}
  else
    cur=${words[${#words[@]}-1]}
    prev=${words[${#words[@]}-2]-}
  fi
  [[ ${#words[@]} -le 1 && -z $cur ]] && prev=

  local word
  for word in "${words[@]:1}"; do
    [[ $word == "--" && $word != "$cur" ]] && { _korvetun_programs "$cur"; return; }
  done

  if [[ $cur == --*=* ]]; then
    local option=${cur%%=*}
    if [[ -n ${_korvetun_values[$option]-} ]]; then
      local value=${cur#*=}
      _korvetun_value "${_korvetun_values[$option]}" "$value"
      # bash replaces only what follows the "=".
      [[ $COMP_WORDBREAKS == *=* ]] || { local i; for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$option=${COMPREPLY[i]}; done; }
    fi
    return
  fi
  if [[ -n $prev && -n ${_korvetun_values[$prev]-} ]]; then
    _korvetun_value "${_korvetun_values[$prev]}" "$cur"
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_korvetun_options[*]}" -- "$cur")
    return
  fi
  _korvetun_programs "$cur"
}

complete -F _korvetun korvetun
