# torvane_library(), torvane_test(), torvane_executable() and torvane_benchmark(): a folder's
# CMakeLists.txt stays a few lines.
#
#   torvane_library(NAME util SRCS a.cpp b.cpp DEPS fmt::fmt PUBLIC_DEPS torvane::graph)
#       -> target torvane_util, alias torvane::util; include root is the repository root,
#          so headers are included as "util/foo.h".
#   torvane_test(NAME util_result SRCS result_test.cpp DEPS torvane::util)
#       -> gtest executable build/bin/util_result_test, registered with ctest.
#   torvane_test(... LABELS tsan) also makes the program part of target tsan_tests, which
#       scripts/tsan_test builds and runs with ThreadSanitizer.

set(TORVANE_PCH_HEADERS <fmt/format.h> <nlohmann/json.hpp> <spdlog/spdlog.h>)

# The environment of every test. (A sanitizer build's exit status for a report comes from
# cmake/sanitizer_defaults.cpp, linked into every program of that build.)
set(TORVANE_TEST_ENV "TORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# Unity batches cut a clean build to about a third of its CPU time (each batch parses the shared
# headers once). Within one target no two sources may then define the same name at namespace
# scope, anonymous namespaces included.
function(torvane_apply_common target)
  target_compile_options(${target} PRIVATE ${TORVANE_WARNING_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  get_target_property(type ${target} TYPE)
  if(TORVANE_SANITIZE AND type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  endif()
  if(TORVANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${TORVANE_UNITY_BATCH})
  endif()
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
  # GCC's may-be-uninitialized analysis misfires on the large inlined bodies of test cases
  # (optional and vector moves); library code keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(ARG_HEAVY_HEADERS AND TORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${TORVANE_PCH_HEADERS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Last, and one entry only: test discovery passes the properties on as one flat list, so a
  # second environment entry would be read as a property name (and labels after it lost).
  list(APPEND props ENVIRONMENT "${TORVANE_TEST_ENV}")
  if("tsan" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY TORVANE_TSAN_TEST_TARGETS ${target})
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
