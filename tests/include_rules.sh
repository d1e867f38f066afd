#!/bin/sh
# The layers as the include graph must show them: screen/, serial/, sys/ and
# pc/ include nothing from the layers above them, and the program engine in
# program/ does not include the command library in commands/.
# Usage: include_rules.sh SOURCE_DIR (the directory holding src/).
src="${1:-.}/src"
[ -d "$src" ] || { echo "no source directory: $src" >&2; exit 2; }
status=0

# check FOLDERS... -- FORBIDDEN...: no file under FOLDERS includes FORBIDDEN/.
check() {
  folders=""
  while [ "$1" != "--" ]; do folders="$folders $src/$1"; shift; done
  shift
  pattern=$(printf '%s/|' "$@")
  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](${pattern%|})"
  found=$(grep -rnE "$pattern" $folders)
  if [ -n "$found" ]; then
    echo "$found" | sed 's/^/layer rule broken: /'
    status=1
  fi
}

check screen serial sys pc -- app commands program terminal transfer editors
check program -- commands

[ $status -eq 0 ] && echo "include rules hold"
exit $status
