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
# The table and expression readers take outside input: they are fuzzed for a
# bounded time once the tests are done. Their fuzz targets are built with clang
# while the tests run, one file at a time and at the lowest priority, on the
# time the tests leave idle (in its own process group, so that a failed test
# run stops it too).
mkdir -p build-fuzz
FUZZ_STEP=build FUZZ_JOBS=1 setsid nice -n 19 ./fuzz/run.sh >build-fuzz/build.log 2>&1 &
fuzz_build=$!
trap 'kill -- "-$fuzz_build" 2>/dev/null || true' EXIT
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
# Most tests wait on a serial line or a simulated plant rather than compute
# (about one core's work in all), so four run side by side on two cores.
ctest --test-dir build -j4 --output-on-failure --timeout 300
fuzz_built=0
wait "$fuzz_build" || fuzz_built=$?
cat build-fuzz/build.log
[ "$fuzz_built" -eq 0 ] || { echo "fuzz: the targets did not build" >&2; exit 1; }
FUZZ_SECONDS=${FUZZ_SECONDS:-20} FUZZ_STEP=run ./fuzz/run.sh
