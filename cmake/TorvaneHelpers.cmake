# torvane_library(), torvane_test(), torvane_executable() and torvane_benchmark(): a folder's
# CMakeLists.txt stays a few lines.
#
#   torvane_library(NAME util SRCS a.cpp b.cpp DEPS fmt::fmt PUBLIC_DEPS torvane::graph)
#       -> target torvane_util, alias torvane::util; include root is the repository root,
#          so headers are included as "util/foo.h".
#   torvane_test(NAME util_result SRCS result_test.cpp DEPS torvane::util)
#       -> gtest executable build/bin/util_result_test, registered with ctest.

set(TORVANE_PCH_HEADERS <fmt/format.h> <nlohmann/json.hpp> <spdlog/spdlog.h>)

# The environment of every test. In a sanitizer build a sanitizer's report exits with a status
# of its own (86), never 1, which the tools use for refused input (a syntax error): a crash is
# never read as an expected failure.
set(TORVANE_TEST_ENV "TORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                     "TORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}")
if(TORVANE_SANITIZE)
  list(APPEND TORVANE_TEST_ENV "ASAN_OPTIONS=exitcode=86"
                               "UBSAN_OPTIONS=exitcode=86:print_stacktrace=1")
endif()

function(torvane_apply_common target)
  target_compile_options(${target} PRIVATE ${TORVANE_WARNING_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

function(torvane_library)
  cmake_parse_arguments(ARG "HEAVY_HEADERS" "NAME" "SRCS;DEPS;PUBLIC_DEPS" ${ARGN})
  set(target torvane_${ARG_NAME})
  string(REPLACE "/" "_" target ${target})
  if(ARG_SRCS)
    add_library(${target} STATIC ${ARG_SRCS})
    torvane_apply_common(${target})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
    if(ARG_HEAVY_HEADERS AND TORVANE_PCH)
      target_precompile_headers(${target} PRIVATE ${TORVANE_PCH_HEADERS})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_DEPS})
  endif()
  add_library(torvane::${ARG_NAME} ALIAS ${target})
endfunction()

# Tests of one folder share one executable per listed source set; each gets its own
# ctest entries through gtest discovery, so ctest -R filters by test name.
function(torvane_test)
  cmake_parse_arguments(ARG "HEAVY_HEADERS" "NAME;TIMEOUT" "SRCS;DEPS;LABELS" ${ARGN})
  set(target ${ARG_NAME}_test)
  add_executable(${target} ${ARG_SRCS})
  torvane_apply_common(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_HEAVY_HEADERS AND TORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${TORVANE_PCH_HEADERS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${TORVANE_TEST_ENV}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

function(torvane_executable)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SRCS})
  torvane_apply_common(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()

function(torvane_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  if(NOT TORVANE_BENCHMARKS)
    return()
  endif()
  set(target ${ARG_NAME}_bench)
  add_executable(${target} ${ARG_SRCS})
  torvane_apply_common(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
