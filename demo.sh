#!/usr/bin/env bash
# Builds Korvan, lays out a demo installation in demo/ and starts it.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build -j2
export ASAN_OPTIONS=detect_leaks=0
mkdir -p demo
cd demo
exec ../build/korvan korvan.ini
