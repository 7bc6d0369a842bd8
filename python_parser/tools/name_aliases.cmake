# Turns the Unicode database's NameAliases.txt into a C++ table of (alias, code point) pairs,
# every alias type included, which `\N{...}` escapes accept besides the character names.
#   cmake -DINPUT=/usr/share/unicode/NameAliases.txt -DOUTPUT=name_aliases.inc -P name_aliases.cmake

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=<NameAliases.txt> -DOUTPUT=<file> -P name_aliases.cmake")
endif()
file(READ "${INPUT}" text)
# Data lines are "code point;alias;type": the fields hold no quote, backslash or semicolon.
string(REGEX REPLACE "#[^\n]*" "" text "${text}")
string(REGEX REPLACE "([0-9A-F]+);([^;\n]+);[a-z]+" "  {\"\\2\", 0x\\1}," text "${text}")
string(REGEX REPLACE "\n[ \t\r\n]*\n" "\n" text "${text}")
string(REGEX MATCHALL "\\{" entries "${text}")
list(LENGTH entries count)
if(count LESS 400)
  message(FATAL_ERROR "${INPUT}: only ${count} aliases read")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by python_parser/tools/name_aliases.cmake: do not edit.\n"
  "${text}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
