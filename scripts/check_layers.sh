#!/usr/bin/env bash
# Keeps the layers of src/ apart: a file may include headers of its own layer
# and of the layers below it, never of a layer above.
#   1 xbase   2 platform   3 domain folders (app, store, errors, ...)   4 ui   5 tools
# Prints every upward #include as "file:line: includes header (layer a -> b)"
# and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

layer() {
  case "$1" in
    xbase/*) echo 1 ;;
    platform/*) echo 2 ;;
    ui/*) echo 4 ;;
    tools/*) echo 5 ;;
    *) echo 3 ;;
  esac
}

bad=0
while IFS= read -r -d '' file; do
  from=$(layer "$file")
  lineno=0
  while IFS= read -r line; do
    lineno=$((lineno + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    header=${BASH_REMATCH[1]}
    # Only the project's own headers, named from src/.
    [[ -e $header ]] || continue
    to=$(layer "$header")
    if ((to > from)); then
      echo "src/$file:$lineno: includes $header (layer $from -> $to)"
      bad=1
    fi
  done <"$file"
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -print0 | sed -z 's|^\./||')

if ((bad)); then
  echo "layer check: a lower layer includes a higher one (xbase -> platform -> domain -> ui -> tools)" >&2
  exit 1
fi
echo "layer check: no upward include"
