#!/usr/bin/env bash
# Builds Korvan with AddressSanitizer and UndefinedBehaviorSanitizer, warnings
# as errors, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
# No lower layer of src/ includes a higher one.
bash scripts/check_layers.sh
cmake -S . -B build -DKORVAN_SANITIZE=ON -DKORVAN_WERROR=ON -DKORVAN_TESTS=ON >/dev/null
cmake --build build -j2
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build -j2 --output-on-failure --timeout 300
# The table and expression readers take outside input: fuzz them for a bounded time.
FUZZ_SECONDS=${FUZZ_SECONDS:-20} ./fuzz/run.sh
