#!/usr/bin/env bash
# Builds the parser fuzzer in its own clang build directory and runs it.
#
#   python_parser/fuzz/run.sh [SECONDS] [LIBFUZZER ARGS...]
#
# SECONDS defaults to 60. The build directory is $TORVANE_FUZZ_BUILD_DIR (default
# build-fuzz at the repository root); $TORVANE_CMAKE_ARGS are passed to the configure step
# (CI passes -DTORVANE_WERROR=ON). The seed corpus is the parser's fixtures, its crashers and a
# few standard-library modules; inputs the fuzzer finds accumulate in the build directory. A
# crash leaves its input in <build>/python_parser_fuzz/artifacts/ and fails the script: copy
# it to python_parser/fuzz/crashers/ under a descriptive name once it is fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTORVANE_FUZZ=ON \
  -DTORVANE_BENCHMARKS=OFF ${TORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target python_parser_fuzzer
# $TORVANE_BUILD_ONLY set: build, run nothing (.ci/run builds each stage within its time).
if [ -n "${TORVANE_BUILD_ONLY:-}" ]; then exit 0; fi

work="$build/python_parser_fuzz"
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
for f in "$root"/python_parser/testdata/*.py "$root"/python_parser/testdata/*.txt \
         "$root"/python_parser/fuzz/crashers/*; do
  [ -f "$f" ] && [ "$(basename "$f")" != README.md ] && cp "$f" "$work/seeds/"
done
stdlib=$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])' 2>/dev/null ||
         echo /usr/lib/python3.11)
for f in keyword.py textwrap.py contextlib.py dataclasses.py string.py fnmatch.py \
         asyncio/locks.py json/decoder.py; do
  [ -f "$stdlib/$f" ] && cp "$stdlib/$f" "$work/seeds/stdlib_${f//\//_}"
done

# A sanitizer's report exits with its own status, never 1 (a refused input elsewhere).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=86:print_stacktrace=1"
exec "$build/bin/python_parser_fuzzer" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -max_len=8192 -print_final_stats=1 -error_exitcode=86 \
  -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$work/seeds" "$@"
