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
# The table and expression readers take outside input: they are fuzzed for a
# bounded time after the tests. Their fuzz targets are built meanwhile, at the
# lowest priority, in the CPU time the waiting tests leave: a test that wakes
# up takes the processor from the compiler at once.
fuzz_log=$(mktemp)
FUZZ_STEP=build nice -n 19 ./fuzz/run.sh >"$fuzz_log" 2>&1 &
fuzz_build=$!
# Most tests wait on a serial line or a simulated plant rather than compute
# (about one core's work in all), so four run side by side on two cores.
tests=0
ctest --test-dir build -j4 --output-on-failure --timeout 300 || tests=$?
fuzz=0
wait "$fuzz_build" || fuzz=$?
cat "$fuzz_log"
rm -f "$fuzz_log"
[ "$tests" -eq 0 ] || exit "$tests"
[ "$fuzz" -eq 0 ] || exit "$fuzz"
FUZZ_STEP=run FUZZ_SECONDS=${FUZZ_SECONDS:-20} ./fuzz/run.sh
