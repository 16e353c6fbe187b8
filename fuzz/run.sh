#!/bin/sh
# Builds every fuzz/*/fuzz_*.cpp target with libFuzzer and runs each for a
# bounded time. A folder's sources.txt lists the library sources (paths from
# the repository root, '#' comments allowed) that its targets link; a folder's
# corpus/ directory, when present, seeds the run.
#   FUZZ_SECONDS  seconds per target (default 20)
#   FUZZ_OUT      build directory (default build-fuzz)
# Exits non-zero when a target fails to build or the fuzzer finds a fault.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-20}
out=${FUZZ_OUT:-build-fuzz}
cxx=${FUZZ_CXX:-clang++-14}
mkdir -p "$out"
# Each target is built and run in its own background job (the targets are
# independent and each uses one core), its output kept in its own log and
# shown whole once every job has ended.
fuzz_one() {
  target=$1
  dir=$(dirname "$target")
  name=$(basename "$target" .cpp)
  sources=""
  if [ -f "$dir/sources.txt" ]; then
    sources=$(grep -v '^[[:space:]]*#' "$dir/sources.txt" | grep -v '^[[:space:]]*$' || true)
  fi
  bin="$out/$(basename "$dir")_$name"
  echo "== build $target"
  # shellcheck disable=SC2086
  if ! "$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
      -D_FILE_OFFSET_BITS=64 -D_GNU_SOURCE -Isrc -o "$bin" "$target" $sources; then
    echo "fuzz: build of $target failed" >&2
    return 1
  fi
  work="$out/$(basename "$dir")_$name.corpus"
  mkdir -p "$work"
  seeds=""
  [ -d "$dir/corpus" ] && seeds="$dir/corpus"
  echo "== run $target for ${seconds}s"
  # shellcheck disable=SC2086
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./$(basename "$bin")" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$(basename "$work")" $(for s in $seeds; do echo "$root/$s"; done)); then
    echo "fuzz: $target found a fault (see the crash-* file in $out)" >&2
    return 1
  fi
}

status=0
jobs=""
for target in fuzz/*/fuzz_*.cpp; do
  [ -e "$target" ] || continue
  log="$out/$(basename "$(dirname "$target")")_$(basename "$target" .cpp).log"
  fuzz_one "$target" >"$log" 2>&1 &
  jobs="$jobs $!:$log"
done
[ -n "$jobs" ] || { echo "fuzz: no targets found" >&2; exit 1; }
for job in $jobs; do
  pid=${job%%:*}
  log=${job#*:}
  wait "$pid" || status=1
  cat "$log"
done
exit $status
