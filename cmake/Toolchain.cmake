# Compiler cache, fast linker, warnings and sanitizers.

find_program(TORVANE_CCACHE ccache)
if(TORVANE_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TORVANE_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TORVANE_CCACHE})
endif()

find_program(TORVANE_MOLD mold)
find_program(TORVANE_LLD ld.lld)
if(TORVANE_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(TORVANE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Warnings for our own targets only; third-party targets keep their defaults.
set(TORVANE_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)
if(TORVANE_WERROR)
  list(APPEND TORVANE_WARNING_FLAGS -Werror)
endif()

if(TORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Precompiled headers and ccache: let ccache accept PCH-using compiles.
if(TORVANE_CCACHE AND TORVANE_PCH)
  set(ENV{CCACHE_SLOPPINESS} "pch_defines,time_macros,include_file_mtime,include_file_ctime")
endif()
