#!/usr/bin/env bash
# scripts/check_layers.sh passes on the real tree and fails, naming the file
# and line, on faults planted in a copy of src/: an include running up between
# two domain folders, between the outer layers, and Qt Widgets outside ui.
# Usage: test_check_layers.sh REPO_DIR
set -euo pipefail
repo=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
check="$repo/scripts/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

if ! out=$(bash "$check" "$repo/src" 2>&1); then
  echo "FAIL: the real tree does not pass:"
  echo "$out"
  failures=1
fi

# expect FILE LINE_TEXT OUTCOME [EXPECTED_MESSAGE]: plants LINE_TEXT as the
# first line of FILE (in a fresh copy of src/) and runs the check.
expect() {
  local file=$1 text=$2 outcome=$3 message=${4:-}
  rm -rf "$work/src"
  cp -r "$repo/src" "$work/src"
  mkdir -p "$(dirname "$work/src/$file")"
  { echo "$text"; cat "$work/src/$file" 2>/dev/null || true; } >"$work/src/$file.new"
  mv "$work/src/$file.new" "$work/src/$file"
  local rc=0
  out=$(bash "$check" "$work/src" 2>&1) || rc=$?
  if [[ $outcome == pass ]]; then
    if ((rc != 0)); then
      echo "FAIL: '$text' in $file should pass; got:"; echo "$out"; failures=1
    fi
    return
  fi
  if ((rc != 1)); then
    echo "FAIL: '$text' in $file should fail (exit 1), exit $rc:"; echo "$out"; failures=1
  elif ! grep -qxF -- "$message" <<<"$out"; then
    echo "FAIL: '$text' in $file: expected the line"; echo "  $message"; echo "got:"; echo "$out"; failures=1
  fi
}

# Between domain folders, both ways round the order.
expect store/table_store.cpp '#include "print/report.h"' fail \
  'src/store/table_store.cpp:1: includes print/report.h (store -> print: a lower layer includes a higher one)'
expect app/shell.cpp '#include "users/users.h"' fail \
  'src/app/shell.cpp:1: includes users/users.h (app -> users: a lower layer includes a higher one)'
expect batching/engine.cpp '#include "orders/order_screen.h"' fail \
  'src/batching/engine.cpp:1: includes orders/order_screen.h (batching -> orders: a lower layer includes a higher one)'
expect orders/counter.cpp '#include "batching/engine.h"' pass
# A path relative to the including file counts as what it names.
expect errors/error_log.cpp '#include "../app/paths.h"' fail \
  'src/errors/error_log.cpp:1: includes app/paths.h (errors -> app: a lower layer includes a higher one)'
# The outer layers.
expect xbase/error.cpp '#include "platform/env.h"' fail \
  'src/xbase/error.cpp:1: includes platform/env.h (xbase -> platform: a lower layer includes a higher one)'
expect sync/sync.cpp '#include "ui/fonts.h"' fail \
  'src/sync/sync.cpp:1: includes ui/fonts.h (sync -> ui: a lower layer includes a higher one)'

# Qt Widgets outside ui, in each spelling; Qt Gui's classes are fine.
expect batching/engine.cpp '#include <QMessageBox>' fail \
  'src/batching/engine.cpp:1: includes <QMessageBox> (Qt Widgets outside src/ui)'
expect platform/qt_page_painter.cpp '#include <QtWidgets/QWidget>' fail \
  'src/platform/qt_page_painter.cpp:1: includes <QtWidgets/QWidget> (Qt Widgets outside src/ui)'
expect print/report.h '#include <qdialog.h>' fail \
  'src/print/report.h:1: includes <qdialog.h> (Qt Widgets outside src/ui)'
expect tools/artwork/main.cpp '#include <QApplication>' fail \
  'src/tools/artwork/main.cpp:1: includes <QApplication> (Qt Widgets outside src/ui)'
expect devices/link.cpp '#include <QtWidgets>' fail \
  'src/devices/link.cpp:1: includes <QtWidgets> (Qt Widgets outside src/ui)'
expect devices/link.cpp '#include <QAction>' pass
expect ui/fonts.cpp '#include <QDialog>' pass

# A folder the order does not know.
expect newpart/thing.cpp '#include "app/settings.h"' fail \
  "src/newpart/thing.cpp:1: folder 'newpart' has no place in the layer order of scripts/check_layers.sh"

if ((failures)); then exit 1; fi
echo "check_layers: every planted fault found, the real tree passes"
