#!/usr/bin/env bash
# Builds the solver's tests with ThreadSanitizer in their own build directory and runs them.
#
#   lib/solver/tsan/run.sh [GTEST ARGS...]
#
# The build directory is $TORVANE_TSAN_BUILD_DIR (default build-tsan at the repository root);
# $TORVANE_CMAKE_ARGS are passed to the configure step (CI passes -DTORVANE_WERROR=ON). Every
# target of the tree is compiled with -fsanitize=thread (a sanitizer needs all code that shares
# memory instrumented), but only the solver's test programs are built and run. Any reported
# race fails the run (halt_on_error).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${TORVANE_TSAN_BUILD_DIR:-$root/build-tsan}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORVANE_BENCHMARKS=OFF -DTORVANE_PCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" \
  "-DCMAKE_C_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" ${TORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target solver_concurrency_test solver_test

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$build/bin/solver_concurrency_test" "$@"
# Death tests fork; under TSan they are slow and say nothing about races, so they are left out.
"$build/bin/solver_test" --gtest_filter='-*Death*:*Fatal*:*DroppingAnUnfinishedBoundary*:*Dummy*:*BoundaryQueries*' "$@"
