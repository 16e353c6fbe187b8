#!/bin/sh
# Builds every fuzz/*/fuzz_*.cpp target with libFuzzer and runs each for a
# bounded time. A folder's sources.txt lists the library sources (paths from
# the repository root, '#' comments allowed) that its targets link; a folder's
# corpus/ directory, when present, seeds the run. The listed sources of one
# source directory are compiled together, as one file (the headers they share
# are parsed and instrumented once), and a target links the objects of the
# directories its folder's sources lie in.
#   FUZZ_SECONDS  seconds per target (default 20)
#   FUZZ_OUT      build directory (default build-fuzz)
#   FUZZ_JOBS     library sources compiled at a time (default: the cores)
#   FUZZ_STEP     build, run, or all (default): "build" only builds the
#                 targets, "run" only runs targets built before
# Exits non-zero when a target fails to build or the fuzzer finds a fault.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-20}
out=${FUZZ_OUT:-build-fuzz}
cxx=${FUZZ_CXX:-clang++-14}
step=${FUZZ_STEP:-all}
case $step in build|run|all) ;; *) echo "fuzz: FUZZ_STEP is build, run or all" >&2; exit 2 ;; esac
mkdir -p "$out"
jobs_max=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -D_FILE_OFFSET_BITS=64 -D_GNU_SOURCE -Isrc"

sources_of() {
  if [ -f "$1/sources.txt" ]; then
    grep -v '^[[:space:]]*#' "$1/sources.txt" | grep -v '^[[:space:]]*$' || true
  fi
}
obj_of() { echo "$out/obj/$(dirname "$1" | sed 's|/|_|g').o"; }
name_of() { echo "$(basename "$(dirname "$1")")_$(basename "$1" .cpp)"; }

build_one() {
  target=$1
  objects=""
  for src in $(sources_of "$(dirname "$target")"); do
    obj=$(obj_of "$src")
    case " $objects " in *" $obj "*) ;; *) objects="$objects $obj" ;; esac
  done
  echo "== build $target"
  # shellcheck disable=SC2086
  if ! "$cxx" $flags -o "$out/$(name_of "$target")" "$target" $objects; then
    echo "fuzz: build of $target failed" >&2
    return 1
  fi
}

run_one() {
  target=$1
  dir=$(dirname "$target")
  name=$(name_of "$target")
  if [ ! -x "$out/$name" ]; then
    echo "fuzz: $target is not built" >&2
    return 1
  fi
  work="$out/$name.corpus"
  mkdir -p "$work"
  seeds=""
  [ -d "$dir/corpus" ] && seeds="$dir/corpus"
  echo "== run $target for ${seconds}s"
  # shellcheck disable=SC2086
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./$name" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$(basename "$work")" $(for s in $seeds; do echo "$root/$s"; done)); then
    echo "fuzz: $target found a fault (see the crash-* file in $out)" >&2
    return 1
  fi
}

# each_target STEP: runs STEP_one for every target, each in its own background
# job (the targets are independent), its output kept in its own log and shown
# whole once every job has ended.
each_target() {
  jobs=""
  for target in fuzz/*/fuzz_*.cpp; do
    [ -e "$target" ] || continue
    log="$out/$(name_of "$target").$1.log"
    "$1_one" "$target" >"$log" 2>&1 &
    jobs="$jobs $!:$log"
  done
  [ -n "$jobs" ] || { echo "fuzz: no targets found" >&2; return 1; }
  result=0
  for job in $jobs; do
    wait "${job%%:*}" || result=1
    cat "${job#*:}"
  done
  return $result
}

if [ "$step" != run ]; then
  # The folders share most library sources (the table engine reads
  # expressions): each source directory is compiled once, as one file that
  # includes its listed sources, as many at a time as there are cores, and
  # every target links the objects of its folder's list.
  mkdir -p "$out/obj" "$out/unity"
  all_sources=$(for dir in fuzz/*/; do sources_of "${dir%/}"; done | sort -u)
  rm -f "$out"/unity/*.cpp
  for src in $all_sources; do
    echo "#include \"$root/$src\"" >>"$out/unity/$(basename "$(obj_of "$src")" .o).cpp"
  done
  # shellcheck disable=SC2086
  if [ -n "$all_sources" ] && ! for unit in "$out"/unity/*.cpp; do echo "$unit $out/obj/$(basename "$unit" .cpp).o"; done |
      xargs -P "$jobs_max" -n 2 sh -c '"$0" $1 -c "$2" -o "$3" || { echo "fuzz: build of $2 failed" >&2; exit 255; }' "$cxx" "$flags"; then
    echo "fuzz: building the library sources failed" >&2
    exit 1
  fi
  each_target build || exit 1
fi
if [ "$step" != build ]; then
  each_target run || exit 1
fi
exit 0
