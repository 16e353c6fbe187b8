#!/usr/bin/env bash
# Builds Korvan, lays out a demo installation in demo/ (once), starts the
# plant simulator behind the installation's serial link and then the program.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build -j2
export ASAN_OPTIONS=detect_leaks=0
# The demo user ADMIN gets a password for this demo only (never for a plant).
[ -f demo/korvan.ini ] || build/korvan-admin demo demo --password demo
build/korvan-plantsim --config demo/korvan.ini --link "$PWD/demo/plant-link" >demo/plantsim.log 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e demo/plant-link ] && break; sleep 0.1; done
cd demo
../build/korvan korvan.ini
