#!/usr/bin/env bash
# Keeps the layers of src/ apart: a file may include headers of its own folder
# and of the folders below it, never of a folder above. From low to high:
#   xbase, platform, the domain folders in the order of `order` below, ui, tools.
# The domain order follows what the folders need: errors needs nothing of the
# domain; app (settings, dialogs, paths, rights, the expression session and
# its functions) needs errors; store (tables) needs app; users (the employee
# table), devices, print, batching, orders, admin and sync build on those.
# Qt Widgets belongs to src/ui alone: no other folder includes its headers.
#
# Usage: check_layers.sh [SRC_DIR]   (default: the src/ beside this script)
# Prints each fault as "src/FILE:LINE: ..." and exits 1 when there is one.
set -euo pipefail

src=${1:-"$(dirname "$0")/../src"}
cd "$src"

order=(xbase platform errors app store users devices print batching orders admin sync ui tools)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

# The headers of Qt Widgets and of the modules that are widgets too
# (QtSvgWidgets, ...), without the few names Qt Gui or Qt Core also has
# (qaction.h stays in QtWidgets for old code, but QAction is Qt Gui's).
qt=${QT_HEADERS:-}
if [[ -z $qt ]] && command -v qtpaths6 >/dev/null; then
  qt=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || true)
fi
[[ -n $qt && -d $qt/QtWidgets ]] || qt=/usr/include/x86_64-linux-gnu/qt6
if [[ ! -d $qt/QtWidgets ]]; then
  echo "layer check: Qt Widgets headers not found; set QT_HEADERS to Qt's include directory" >&2
  exit 2
fi
declare -A widgetsModule widgetsHeader notWidgets
for dir in "$qt"/QtCore "$qt"/QtGui; do
  for f in "$dir"/*; do notWidgets[${f##*/}]=1; done
done
for dir in "$qt"/Qt*Widgets; do
  widgetsModule[${dir##*/}]=1
  for f in "$dir"/*; do
    name=${f##*/}
    [[ -n ${notWidgets[$name]:-} ]] || widgetsHeader[$name]=1
  done
done

bad=0
fault() {
  echo "$1"
  bad=1
}

declare -A unplaced
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  lineno=${rest%%:*}
  line=${rest#*:}
  file=${file#./}
  from=""
  [[ $file == */* ]] && from=${file%%/*}
  if [[ -z ${rank[$from]+x} ]]; then
    # A new folder must be given its place in the order first.
    if [[ -z ${unplaced[$from]:-} ]]; then
      fault "src/$file:1: folder '${from:-.}' has no place in the layer order of scripts/check_layers.sh"
      unplaced[$from]=1
    fi
    continue
  fi

  if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
    header=${BASH_REMATCH[1]}
    # The project's own headers are named from src/; a path relative to the
    # including file is resolved to that form.
    if [[ ! -e $header ]]; then
      local_path="$(dirname "$file")/$header"
      [[ -e $local_path ]] || header=""
      [[ -n $header ]] && header=$(realpath -m --relative-to=. "$local_path")
    fi
    if [[ -n $header ]]; then
      to=${header%%/*}
      if [[ $header == */* && -n ${rank[$to]+x} ]] && ((rank[$to] > rank[$from])); then
        fault "src/$file:$lineno: includes $header ($from -> $to: a lower layer includes a higher one)"
      fi
      continue
    fi
  fi

  # Qt Widgets: <QWidget>, <qwidget.h>, <QtWidgets/QDialog>, <QtWidgets>, ...
  [[ $from == ui ]] && continue
  [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\<\"]([^\>\"]+)[\>\"] ]] || continue
  header=${BASH_REMATCH[1]}
  module=${header%%/*}
  name=${header##*/}
  if [[ -n ${widgetsModule[$module]:-} ]] || { [[ $header != */* ]] && [[ -n ${widgetsHeader[$name]:-} ]]; }; then
    fault "src/$file:$lineno: includes <$header> (Qt Widgets outside src/ui)"
  fi
done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
  '^[[:space:]]*#[[:space:]]*include' . | sort -t: -k1,1 -k2,2n)

if ((bad)); then
  echo "layer check failed: lower never includes higher (${order[*]}), Qt Widgets only in ui" >&2
  exit 1
fi
echo "layer check: no upward include, no Qt Widgets outside ui"
