#!/usr/bin/env bash
# Builds Korvan with AddressSanitizer and UndefinedBehaviorSanitizer, warnings
# as errors, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
# No lower layer of src/ includes a higher one.
bash scripts/check_layers.sh
# Ninja keeps both cores compiling across targets, where make waits for each
# target's libraries; a build directory made before keeps its generator.
generator=()
[ -f build/CMakeCache.txt ] || generator=(-G Ninja)
cmake "${generator[@]}" -S . -B build -DKORVAN_SANITIZE=ON -DKORVAN_WERROR=ON -DKORVAN_TESTS=ON >/dev/null
cmake --build build -j2
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
# Most tests wait on a serial line or a simulated plant rather than compute
# (about one core's work in all), so four run side by side on two cores.
ctest --test-dir build -j4 --output-on-failure --timeout 300
# The table and expression readers take outside input: fuzz them for a bounded time.
FUZZ_SECONDS=${FUZZ_SECONDS:-20} ./fuzz/run.sh
