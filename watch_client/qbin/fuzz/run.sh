#!/usr/bin/env bash
# Builds the qbin decoder's fuzzer in the shared clang build directory and runs it.
#
#   watch_client/qbin/fuzz/run.sh [SECONDS] [LIBFUZZER ARGS...]
#
# SECONDS defaults to 60. The build directory is $TORVANE_FUZZ_BUILD_DIR (default build-fuzz at
# the repository root); $TORVANE_CMAKE_ARGS go to the configure step. The seeds are written
# below: valid PDUs of every value kind, a template, a sentrix-like reply, and malformed ones
# (truncated, oversized lengths, deep nesting). A crash leaves its input in
# <build>/qbin_fuzz/artifacts/ and fails the script: copy it to watch_client/qbin/fuzz/crashers/
# once it is fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${TORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTORVANE_FUZZ=ON \
  -DTORVANE_BENCHMARKS=OFF ${TORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target qbin_fuzzer
# $TORVANE_BUILD_ONLY set: build, run nothing (.ci/run builds each stage within its time).
if [ -n "${TORVANE_BUILD_ONLY:-}" ]; then exit 0; fi

work="$build/qbin_fuzz"
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
seed() { printf "$2" >"$work/seeds/$1"; }
seed null '\x00\x02\x00\x00\x00\x00\x03\x01\x0a'
seed ints '\x00\x02\x00\x00\x00\x00\x03\x11\x00\x03\x04\x03\xfe\x04\x01\x02\x05\x01\x02\x03\x04\x0a'
seed real '\x00\x02\x00\x00\x00\x00\x03\x09\x07\x00\x00\x00\x00\x00\x00\xf8\x3f'
seed template '\x00\x02\x00\x00\x00\x00\x03\x13\x0b\x00\x03\x02\x0d\x03\x01\x61\x0d\x03\x01\x62\x03\x02\x03\x01\x0c\x0a\x08'
seed object '\x00\x02\x00\x00\x00\x00\x03\x10\x01\x03\x01\x0d\x03\x01\x6b\x02\x03\x02\x61\xff\x08\x09\x0a\x0a'
seed reply '\x00\x02\x00\x00\x00\x00\x03\x1c\x01\x03\x02\x0d\x03\x07version\x0d\x03\x01\x31\x0d\x03\x05clock\x03\x07'
seed truncated '\x00\x02\x00\x00\x00\x00\x03\x09\x00\x03\x05\x0d\x03\x09abc'
seed oversized '\x00\x02\x00\x00\x00\x00\x03\x0a\x0d\x06\xff\xff\xff\xff\xff\xff\xff\x7f'
seed keyless '\x00\x02\x00\x00\x00\x00\x03\x0c\x0b\x00\x03\x00\x06\xff\xff\xff\xff\xff\xff\xff\x7f'
python3 -c 'import sys; sys.stdout.buffer.write(b"\x00\x02\x00\x00\x00\x00\x05\x01\x01\x00\x00" + b"\x00\x03\x01" * 200 + b"\x0a")' \
  >"$work/seeds/deep"
for f in "$root"/watch_client/qbin/fuzz/crashers/*; do
  [ -f "$f" ] && [ "$(basename "$f")" != README.md ] && cp "$f" "$work/seeds/"
done

export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86:allocator_may_return_null=0:max_allocation_size_mb=64"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=86:print_stacktrace=1"
exec "$build/bin/qbin_fuzzer" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=64 -max_len=4096 -print_final_stats=1 -error_exitcode=86 \
  -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$work/seeds" "$@"
