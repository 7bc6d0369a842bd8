# Compiler cache, fast linker, warnings and sanitizers.

# ccache's settings travel with each compile (an environment set at configure time would not
# reach the build). base_dir makes the cache keys relative to the checkout, so a fresh clone
# elsewhere (CI, a second worktree) reuses what earlier builds compiled (the build directory
# is left out of the key, so debug info may name the first checkout); the sloppiness lets
# compiles that use precompiled headers be cached.
find_program(TORVANE_CCACHE ccache)
if(TORVANE_CCACHE)
  set(TORVANE_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1)
  if(TORVANE_PCH)
    list(APPEND TORVANE_CCACHE_LAUNCHER
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
  endif()
  list(APPEND TORVANE_CCACHE_LAUNCHER ${TORVANE_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${TORVANE_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TORVANE_CCACHE_LAUNCHER})
endif()

find_program(TORVANE_MOLD mold)
find_program(TORVANE_LLD ld.lld)
if(TORVANE_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(TORVANE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Every function in a section of its own, so that the program's link can lay out the code
# that checks run next to each other (bin/main/CMakeLists.txt). The sanitizer builds keep
# the compiler's layout.
if(NOT TORVANE_SANITIZE AND NOT TORVANE_TSAN AND NOT TORVANE_FUZZ)
  add_compile_options(-ffunction-sections)
endif()

# Warnings for our own targets only; third-party targets keep their defaults.
set(TORVANE_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)
if(TORVANE_WERROR)
  list(APPEND TORVANE_WARNING_FLAGS -Werror)
endif()

# A fuzzing build (clang) instruments every library for coverage and runs everything under
# AddressSanitizer and UndefinedBehaviorSanitizer: the fuzzers of the whole check need both
# throughout, and the same tree's `torvane` is the sanitizer build of the sweep
# (scripts/sanitize_test), so CI compiles the instrumented sources once.
if(TORVANE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  if(TORVANE_TSAN)
    message(FATAL_ERROR "TORVANE_FUZZ and TORVANE_TSAN cannot be combined")
  endif()
  set(TORVANE_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(TORVANE_SANITIZE AND TORVANE_TSAN)
  message(FATAL_ERROR "TORVANE_SANITIZE and TORVANE_TSAN cannot be combined")
endif()
if(TORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # GCC's flow analysis sees through the instrumentation poorly and reports uninitialised
  # reads that cannot happen; the plain build keeps the warning.
  list(APPEND TORVANE_WARNING_FLAGS -Wno-maybe-uninitialized)
endif()

# The sanitizer builds exist to run tests and fuzzers, not to be shipped: -O1 keeps the
# instrumented code fast enough to run and compiles a fifth faster than -O2.
if(TORVANE_SANITIZE OR TORVANE_TSAN)
  add_compile_options(-O1)
endif()

if(TORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Programs' debug sections are compressed as the objects' are. mold writes zstd: a link spends
# a fifth less CPU time than with zlib and the program is an eighth smaller (gdb and addr2line
# read both). lld 14 writes only zlib. The sanitizers' symbolizers read zlib but not zstd (their
# reports then name only the unity batch files, without lines), so sanitizer builds keep zlib.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
  if(TORVANE_MOLD AND NOT TORVANE_SANITIZE AND NOT TORVANE_TSAN)
    add_link_options(-Wl,--compress-debug-sections=zstd)
  elseif(TORVANE_MOLD)
    add_link_options(-Wl,--compress-debug-sections=zlib)
  else()
    add_link_options(-gz)
  endif()
endif()
