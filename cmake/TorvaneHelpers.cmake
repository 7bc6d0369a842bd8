# torvane_library(), torvane_test(), torvane_executable() and torvane_benchmark(): a folder's
# CMakeLists.txt stays a few lines.
#
#   torvane_library(NAME util SRCS a.cpp b.cpp DEPS fmt::fmt PUBLIC_DEPS torvane::graph)
#       -> target torvane_util, alias torvane::util; include root is the repository root,
#          so headers are included as "util/foo.h".
#   torvane_library(NAME alt_expr OBJECT SRCS ...) makes an object library instead: its objects
#       join the target that links it directly (lib/alt's capability folders call each other
#       both ways, so they cannot be layered archives; torvane::alt collects them).
#   torvane_test(NAME util_result SRCS result_test.cpp DEPS torvane::util)
#       -> gtest executable build/bin/util_result_test, registered with ctest.
#   torvane_test(... LABELS tsan) also makes the program part of target tsan_tests, which
#       scripts/tsan_test builds and runs with ThreadSanitizer.
#   torvane_test(... FILTER "Suite.*") registers only the tests the gtest filter selects (the
#       program's other tests can then be registered with other properties).

# Precompiled headers. Three quarters of what a compile used to read was the standard library
# and fmt, parsed again in every unit; now one header is precompiled once per kind of compile
# and every target reuses it (torvane_apply_pch, called once all targets exist):
#   std    the standard library and fmt: every target;
#   core   std and the type model and syntax tree: the targets that link torvane::types;
# each also in a json variant with nlohmann-json, for the targets whose sources reach it
# (torvane_reaches_json), and in a test variant with googletest (tests compile unoptimised, and
# a precompiled header serves only compiles with its own flags). A lower-layer target never
# sees a header of a higher one. A change to any listed header recompiles every unit that uses
# its tier.
#
# nlohmann-json is kept out of the other units: its non-template inline functions (the literal
# operators, the hash) make every unit that sees it instantiate the parser and the serializer
# again at its end, precompiled header or not, about a second of CPU time per unit. Headers that
# only name the type include <nlohmann/json_fwd.hpp>.
set(TORVANE_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <cerrno> <chrono> <compare> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <optional> <set> <span> <sstream> <string> <string_view> <thread> <tuple> <type_traits>
  <unordered_map> <unordered_set> <utility> <variant> <vector>
  <fmt/format.h>)
set(TORVANE_PCH_JSON_HEADERS <nlohmann/json.hpp>)
set(TORVANE_PCH_CORE_HEADERS
  <util/check.h> <util/result.h> <util/lock.h> <util/log.h>
  <ordered_containers/small_map.h> <ordered_containers/small_set.h>
  <python_parser/ast.h> <python_parser/visitor.h> <python_model/ast.h>
  <types/all.h> <types/type_ops.h> <types/display.h> <types/visit.h> <types/heap.h>)
set(TORVANE_PCH_TEST_HEADERS <gmock/gmock.h> <gtest/gtest.h>)

# The environment of every test. (A sanitizer build's exit status for a report comes from
# cmake/sanitizer_defaults.cpp, linked into every program of that build.)
set(TORVANE_TEST_ENV "TORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# Unity batches cut a clean build to about a third of its CPU time (each batch parses the shared
# headers once, and pays once the fixed cost of a compile: loading the precompiled header and
# instantiating what its inline functions use, a second or two). Within one target no two
# sources may then define the same name at namespace scope, anonymous namespaces included. A
# target whose sources do may keep smaller batches:
#   set_property(TARGET config_test PROPERTY TORVANE_UNITY_BATCH 8)
#
# The batch files are our own rather than CMake's: they include each source by its path from the
# repository root ("lib/alt/solve.cpp", found through the root include directory), so a batch
# reads the same in every checkout and the compiler cache serves a fresh clone (CI, a second
# worktree) from what an earlier checkout compiled. A batch file is rewritten only when its list
# changes. Sources marked SKIP_UNITY_BUILD_INCLUSION, generated sources and sources outside the
# repository compile on their own.
function(torvane_make_unity target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(size ${target} TORVANE_UNITY_BATCH)
  if(NOT size)
    set(size ${TORVANE_UNITY_BATCH})
  endif()
  set(batch "")
  set(batches "")
  set(count 0)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\$<")
      continue()
    endif()
    get_filename_component(ext ${src} LAST_EXT)
    if(NOT ext MATCHES "^\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${src} GENERATED)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(skip OR generated OR rel MATCHES "^\\.\\./" OR IS_ABSOLUTE "${rel}")
      continue()
    endif()
    set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
    string(APPEND batch "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL size)
      list(APPEND batches "${batch}")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    list(APPEND batches "${batch}")
  endif()
  set(index 0)
  foreach(text IN LISTS batches)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
    file(WRITE ${file}.new "// Generated by torvane_make_unity: one compile for these sources.\n${text}")
    file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
    file(REMOVE ${file}.new)
    target_sources(${target} PRIVATE ${file})
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

function(torvane_apply_common target)
  target_compile_options(${target} PRIVATE ${TORVANE_WARNING_FLAGS})
  set_property(GLOBAL APPEND PROPERTY TORVANE_PCH_TARGETS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  get_target_property(type ${target} TYPE)
  if(TORVANE_SANITIZE AND type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  endif()
  if(TORVANE_UNITY)
    # After the folder's CMakeLists.txt has added every source and set their properties.
    # (A deferred call expands its arguments when it runs, so the name is written in now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL torvane_make_unity [[${target}]])")
  endif()
endfunction()

function(torvane_library)
  cmake_parse_arguments(ARG "OBJECT" "NAME" "SRCS;DEPS;PUBLIC_DEPS" ${ARGN})
  set(target torvane_${ARG_NAME})
  string(REPLACE "/" "_" target ${target})
  set(kind STATIC)
  if(ARG_OBJECT)
    set(kind OBJECT)
  endif()
  if(ARG_SRCS)
    add_library(${target} ${kind} ${ARG_SRCS})
    torvane_apply_common(${target})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_DEPS})
  endif()
  add_library(torvane::${ARG_NAME} ALIAS ${target})
endfunction()

# The compile options of a test program (and of the precompiled headers its compiles use).
function(torvane_test_compile_options target)
  set_property(TARGET ${target} PROPERTY TORVANE_TEST_PROGRAM ON)
  # Test programs are calls and checks, and the code they test keeps the build's optimisation.
  # Unoptimised, they compile in little more than half the time, and they are a third of a clean
  # build; their tests take about a third more CPU time (header templates the libraries share may
  # come from a test's copy). The sanitizer builds keep their level: their tests run instrumented.
  if(NOT TORVANE_SANITIZE AND NOT TORVANE_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  # GCC's may-be-uninitialized analysis misfires on the large inlined bodies of test cases
  # (optional and vector moves); library code keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# Whether ${target} links ${wanted}, directly or through other targets.
function(torvane_links_transitively target wanted out)
  set(stack ${target})
  set(seen "")
  set(found OFF)
  while(stack)
    list(POP_BACK stack t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(t STREQUAL wanted)
      set(found ON)
      break()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${prop})
      if(libs)
        foreach(lib IN LISTS libs)
          # Private dependencies of static libraries appear as $<LINK_ONLY:...>.
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
          if(NOT lib MATCHES "\\$<")
            list(APPEND stack ${lib})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One precompiled header, built by an object library of one empty source with the flags of the
# compiles that reuse it.
function(torvane_pch_target name test headers)
  set(anchor ${PROJECT_BINARY_DIR}/pch/pch_anchor.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// The compile that precompiles a header for other targets.\n")
  endif()
  add_library(${name} OBJECT ${anchor})
  target_compile_options(${name} PRIVATE ${TORVANE_WARNING_FLAGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE torvane_pch_defs)
  if(test)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    torvane_test_compile_options(${name})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
  torvane_pch_cache_options(${name} ON)
  # The compile must not find its previous result beside the header (cmake/pch_compile.sh).
  if(TORVANE_CCACHE)
    set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER
      sh ${PROJECT_SOURCE_DIR}/cmake/pch_compile.sh ${TORVANE_CCACHE_LAUNCHER})
  endif()
endfunction()

# The compiler cache serves compiles that use a precompiled header only when GCC names it in
# the preprocessed text instead of reading it, and clang leaves its time stamp out.
function(torvane_pch_cache_options target creates)
  if(NOT TORVANE_CCACHE)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND creates)
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# Whether ${file}, through the repository's headers it includes ("dir/name.h" from the root or
# beside the file), reaches <nlohmann/json.hpp>. Answers are remembered per file; a file met
# again while its own includes are still being followed counts as not reaching it (include
# guards make such a cycle harmless, and a wrong answer here costs time, never correctness).
function(torvane_reaches_json file out)
  get_property(known GLOBAL PROPERTY "TORVANE_JSON:${file}" SET)
  if(known)
    get_property(found GLOBAL PROPERTY "TORVANE_JSON:${file}")
    set(${out} ${found} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "TORVANE_JSON:${file}" OFF)
  set(found OFF)
  if(EXISTS ${file})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    get_filename_component(dir ${file} DIRECTORY)
    foreach(line IN LISTS lines)
      if(line MATCHES "<nlohmann/json\\.hpp>")
        set(found ON)
        break()
      endif()
      if(NOT line MATCHES "\"([^\"]+)\"")
        continue()
      endif()
      set(name ${CMAKE_MATCH_1})
      foreach(base ${dir} ${PROJECT_SOURCE_DIR})
        if(EXISTS ${base}/${name} AND NOT IS_DIRECTORY ${base}/${name})
          get_filename_component(included ${base}/${name} ABSOLUTE)
          torvane_reaches_json(${included} inner)
          if(inner)
            set(found ON)
          endif()
          break()
        endif()
      endforeach()
      if(found)
        break()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY "TORVANE_JSON:${file}" ${found})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether any source of ${target} reaches nlohmann-json (then it gets a json tier).
function(torvane_target_reaches_json target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx|h|hpp)$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
    torvane_reaches_json(${abs} found)
    if(found)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# Gives every target of the repository the precompiled header of its tier (see above).
function(torvane_apply_pch)
  if(NOT TORVANE_PCH)
    return()
  endif()
  # A precompiled header is used only where the macros it was built with are the same, so
  # every compile gets those of the libraries in the header (and -pthread), whether it links
  # them or not.
  add_library(torvane_pch_defs INTERFACE)
  target_compile_options(torvane_pch_defs INTERFACE -pthread)
  target_compile_definitions(torvane_pch_defs INTERFACE
    $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>
    $<TARGET_PROPERTY:nlohmann_json::nlohmann_json,INTERFACE_COMPILE_DEFINITIONS>)
  # Which precompiled header each target gets; only the tiers some target uses are built.
  get_property(targets GLOBAL PROPERTY TORVANE_PCH_TARGETS)
  set(used "")
  foreach(target IN LISTS targets)
    torvane_links_transitively(${target} torvane_types core)
    if(target STREQUAL "torvane_types" OR NOT core)
      set(pch std)
    else()
      set(pch core)
    endif()
    torvane_target_reaches_json(${target} json)
    if(json)
      string(APPEND pch _json)
    endif()
    get_target_property(test ${target} TORVANE_TEST_PROGRAM)
    if(test)
      string(APPEND pch _test)
    endif()
    set_property(TARGET ${target} PROPERTY TORVANE_PCH_TIER ${pch})
    list(APPEND used ${pch})
  endforeach()
  list(REMOVE_DUPLICATES used)
  foreach(tier IN LISTS used)
    set(headers ${TORVANE_PCH_STD_HEADERS})
    if(tier MATCHES "json")
      list(APPEND headers ${TORVANE_PCH_JSON_HEADERS})
    endif()
    if(tier MATCHES "^core")
      list(APPEND headers ${TORVANE_PCH_CORE_HEADERS})
    endif()
    set(test OFF)
    if(tier MATCHES "_test$")
      list(APPEND headers ${TORVANE_PCH_TEST_HEADERS})
      set(test ON)
    endif()
    torvane_pch_target(torvane_pch_${tier} ${test} "${headers}")
    if(tier MATCHES "^core")
      target_link_libraries(torvane_pch_${tier} PRIVATE torvane::types)
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(tier ${target} TORVANE_PCH_TIER)
    set(pch torvane_pch_${tier})
    target_link_libraries(${target} PRIVATE torvane_pch_defs)
    target_precompile_headers(${target} REUSE_FROM ${pch})
    torvane_pch_cache_options(${target} OFF)
    # With the standard library from a precompiled header GCC 12 inlines differently and
    # then reports its known false bounds and overlap warnings inside libstdc++'s string code
    # (std::string's operator+ inlined, say), which it did not reach with the same headers
    # read as text. clang keeps its own bounds warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE
        -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
    endif()
  endforeach()
endfunction()

# Tests of one folder share one executable per listed source set; each gets its own
# ctest entries through gtest discovery, so ctest -R filters by test name.
function(torvane_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT;FILTER" "SRCS;DEPS;LABELS" ${ARGN})
  set(target ${ARG_NAME}_test)
  add_executable(${target} ${ARG_SRCS})
  torvane_apply_common(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  torvane_test_compile_options(${target})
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
  set(filter "")
  if(ARG_FILTER)
    set(filter TEST_FILTER ${ARG_FILTER})
  endif()
  gtest_discover_tests(${target}
    ${filter}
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
