#!/usr/bin/env bash
# Screenshots of the demo under Xvfb: the login as ./demo.sh opens it, then
# the main window after logging in as the demo user. Also prints how long the
# program took from its start until the login was on screen.
#   scripts/screens.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, screens)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-screens}
mkdir -p "$out"
if [ -z "${DISPLAY:-}" ] || [ "${SCREENS_UNDER_XVFB:-}" != 1 ]; then
  exec env SCREENS_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$out"
fi
export ASAN_OPTIONS=detect_leaks=0
[ -f demo/korvan.ini ] || "$build/korvan-admin" demo demo --password demo >/dev/null
"$build/korvan-plantsim" --config demo/korvan.ini --link "$PWD/demo/plant-link" >demo/plantsim.log 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e demo/plant-link ] && break; sleep 0.1; done
start=$(date +%s%N)
(cd demo && exec "../$build/korvan" korvan.ini) &
app=$!
trap 'kill "$app" "$sim" 2>/dev/null || true' EXIT
wait_for() {  # a window whose title contains $1
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}
login=$(wait_for "ส่วนการระบุชื่อผู้ใช้โปรแกรม")
echo "login on screen after $(( ($(date +%s%N) - start) / 1000000 )) ms"
sleep 1
import -window root "$out/login.png"
xdotool windowfocus --sync "$login" 2>/dev/null || true
xdotool type --delay 50 "ADMIN"
xdotool key Tab
xdotool type --delay 50 "demo"
sleep 0.3
import -window root "$out/login-filled.png"
xdotool key Return
wait_for "โปรแกรมควบการผสมคอนกรีตสำเร็จ" >/dev/null
sleep 1.5
import -window root "$out/main.png"
# The message bar while the pointer is on a toolbar button.
xdotool mousemove 20 45
sleep 0.8
import -window root "$out/main-hover.png"
echo "screenshots in $out/"
