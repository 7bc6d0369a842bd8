# Every third-party library comes from Debian's packages (scripts/setup installs them).

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(CLI11 REQUIRED)
find_package(zstd REQUIRED)
find_package(Boost 1.74 REQUIRED)
if(TORVANE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

find_package(ICU REQUIRED COMPONENTS uc data)
find_package(CapnProto REQUIRED)

# A program whose TORVANE_LINK_ARCHIVES property is on links the archives Debian ships beside
# these libraries: each shared library costs every start its mapping and symbol lookups (a
# one-line `check` spent about 4 ms in the loader with all of them shared). Every other target
# links the shared libraries, so the test programs stay small.
# torvane_dependency(NAME name SHARED items... ARCHIVES files... [ARCHIVE_DEPS items...]) makes
# torvane::name; without all its archives installed it is the shared form for everyone.
function(torvane_dependency)
  cmake_parse_arguments(arg "" "NAME" "SHARED;ARCHIVES;ARCHIVE_DEPS" ${ARGN})
  set(archives)
  foreach(file IN LISTS arg_ARCHIVES)
    string(MAKE_C_IDENTIFIER "TORVANE_ARCHIVE_${file}" var)
    find_library(${var} NAMES ${file})
    if(NOT ${var})
      set(archives)
      break()
    endif()
    list(APPEND archives ${${var}})
  endforeach()
  add_library(torvane_deps_${arg_NAME} INTERFACE)
  add_library(torvane::${arg_NAME} ALIAS torvane_deps_${arg_NAME})
  if(NOT archives)
    target_link_libraries(torvane_deps_${arg_NAME} INTERFACE ${arg_SHARED})
    return()
  endif()
  # The names the shared forms start with, which such a program must not need at run time.
  foreach(file IN LISTS arg_ARCHIVES)
    string(REGEX REPLACE "(_pic)?\\.a$" "" stem ${file})
    set_property(GLOBAL APPEND PROPERTY TORVANE_ARCHIVED_LIBRARIES ${stem})
  endforeach()
  set(wanted "$<BOOL:$<TARGET_PROPERTY:TORVANE_LINK_ARCHIVES>>")
  foreach(item IN LISTS arg_SHARED)
    target_link_libraries(torvane_deps_${arg_NAME} INTERFACE "$<$<NOT:${wanted}>:${item}>")
    # The headers and definitions come from the shared form either way.
    if(TARGET ${item})
      target_include_directories(torvane_deps_${arg_NAME} SYSTEM INTERFACE
        "$<${wanted}:$<TARGET_PROPERTY:${item},INTERFACE_INCLUDE_DIRECTORIES>>")
      target_compile_definitions(torvane_deps_${arg_NAME} INTERFACE
        "$<${wanted}:$<TARGET_PROPERTY:${item},INTERFACE_COMPILE_DEFINITIONS>>")
    endif()
  endforeach()
  foreach(item IN LISTS archives arg_ARCHIVE_DEPS)
    target_link_libraries(torvane_deps_${arg_NAME} INTERFACE "$<${wanted}:${item}>")
  endforeach()
endfunction()

torvane_dependency(NAME xxhash SHARED PkgConfig::XXHASH ARCHIVES libxxhash.a)
# A position-independent program needs the position-independent archive.
torvane_dependency(NAME jemalloc SHARED PkgConfig::JEMALLOC ARCHIVES libjemalloc_pic.a
  ARCHIVE_DEPS Threads::Threads ${CMAKE_DL_LIBS} m)
torvane_dependency(NAME utf8proc SHARED PkgConfig::UTF8PROC ARCHIVES libutf8proc.a)
torvane_dependency(NAME re2 SHARED PkgConfig::RE2 ARCHIVES libre2.a ARCHIVE_DEPS Threads::Threads)
torvane_dependency(NAME pcre2 SHARED PkgConfig::PCRE2 ARCHIVES libpcre2-8.a)
torvane_dependency(NAME icu SHARED ICU::uc ARCHIVES libicuuc.a libicudata.a
  ARCHIVE_DEPS ${CMAKE_DL_LIBS} Threads::Threads)
torvane_dependency(NAME capnp SHARED CapnProto::capnp ARCHIVES libcapnp.a libkj.a
  ARCHIVE_DEPS Threads::Threads)
if(TARGET zstd::libzstd_shared)
  torvane_dependency(NAME zstd SHARED zstd::libzstd_shared ARCHIVES libzstd.a)
else()
  add_library(torvane::zstd ALIAS zstd::libzstd_static)
endif()

find_program(TORVANE_PYTHON3 python3)
