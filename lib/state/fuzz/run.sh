#!/usr/bin/env bash
# Builds the fuzzers of the whole check in the clang fuzzing build directory and runs them.
#
#   lib/state/fuzz/run.sh [SECONDS] [LIBFUZZER ARGS...]
#
# SECONDS (default 60) is shared: the single-module target runs the first half, the
# multi-module target (input split at `# --- name.py` lines) the second. The build directory
# is $TORVANE_FUZZ_BUILD_DIR (default build-fuzz at the repository root); $TORVANE_CMAKE_ARGS
# are passed to the configure step. The seeds are the annotated corpus, the binder's and
# parser's fixtures and crashers, and this folder's crashers; inputs the fuzzer finds
# accumulate in the build directory. A crash leaves its input in
# <build>/checker_fuzz/artifacts/ and fails the script: copy it to lib/state/fuzz/crashers/
# under a descriptive name once it is fixed (the sanitizer sweep checks every file there).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${TORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTORVANE_FUZZ=ON \
  -DTORVANE_BENCHMARKS=OFF ${TORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target checker_fuzzer checker_multi_fuzzer
# $TORVANE_BUILD_ONLY set: build, run nothing (.ci/run builds each stage within its time).
if [ -n "${TORVANE_BUILD_ONLY:-}" ]; then exit 0; fi

work="$build/checker_fuzz"
mkdir -p "$work/corpus" "$work/corpus_multi" "$work/seeds" "$work/artifacts"
for f in "$root"/test/corpus/*/*.py "$root"/test/corpus/*/*.pyi "$root"/lib/binding/testdata/*.py \
         "$root"/lib/state/fuzz/crashers/* "$root"/lib/binding/fuzz/crashers/* \
         "$root"/python_parser/fuzz/crashers/*; do
  [ -f "$f" ] && [ "$(basename "$f")" != README.md ] || continue
  cp "$f" "$work/seeds/$(basename "$(dirname "$f")")_$(basename "$f")"
done

export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86:detect_leaks=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=86:print_stacktrace=1"
half=$(( (seconds + 1) / 2 ))
status=0
for target in checker_fuzzer checker_multi_fuzzer; do
  corpus=$work/corpus
  [ "$target" = checker_multi_fuzzer ] && corpus=$work/corpus_multi
  "$build/bin/$target" -max_total_time="$half" -timeout=30 -rss_limit_mb=6144 \
    -max_len=16384 -print_final_stats=1 -error_exitcode=86 \
    -artifact_prefix="$work/artifacts/" "$corpus" "$work/seeds" "$@" || status=$?
  [ "$status" = 0 ] || exit "$status"
done
