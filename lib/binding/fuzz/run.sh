#!/usr/bin/env bash
# Builds the binder fuzzer in its own clang build directory and runs it.
#
#   lib/binding/fuzz/run.sh [SECONDS] [LIBFUZZER ARGS...]
#
# SECONDS defaults to 60. The build directory is $TORVANE_FUZZ_BUILD_DIR (default
# build-fuzz at the repository root); $TORVANE_CMAKE_ARGS are passed to the configure step.
# The seed corpus is the binder's golden fixtures, its crashers, the parser's crashers and a
# few standard-library modules; inputs the fuzzer finds accumulate in the build directory. A
# crash leaves its input in <build>/binding_fuzz/artifacts/ and fails the script: copy it to
# lib/binding/fuzz/crashers/ under a descriptive name once it is fixed (the crasher test binds
# every file there).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${TORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTORVANE_FUZZ=ON \
  -DTORVANE_BENCHMARKS=OFF ${TORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target binding_fuzzer
# $TORVANE_BUILD_ONLY set: build, run nothing (.ci/run builds each stage within its time).
if [ -n "${TORVANE_BUILD_ONLY:-}" ]; then exit 0; fi

work="$build/binding_fuzz"
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
for f in "$root"/lib/binding/testdata/*.py "$root"/lib/binding/fuzz/crashers/* \
         "$root"/python_parser/fuzz/crashers/*; do
  [ -f "$f" ] && [ "$(basename "$f")" != README.md ] && cp "$f" "$work/seeds/"
done
stdlib=$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])' 2>/dev/null ||
         echo /usr/lib/python3.11)
for f in keyword.py textwrap.py contextlib.py dataclasses.py string.py fnmatch.py \
         asyncio/locks.py json/decoder.py; do
  [ -f "$stdlib/$f" ] && cp "$stdlib/$f" "$work/seeds/stdlib_${f//\//_}"
done

exec "$build/bin/binding_fuzzer" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$work/seeds" "$@"
