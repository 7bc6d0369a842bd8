# Checks every Python file of one corpus folder against its expectation comments, one
# `torvane check --expectations` per file so that every failing file is reported, and fails
# when any file does. A file of several modules (`# --- pkg/mod.py` marker lines) is laid out
# and checked as a project of its own by the check itself.
#   cmake -DTORVANE=<torvane binary> -DFOLDER=<corpus folder> -P run_folder.cmake

if(NOT TORVANE OR NOT FOLDER)
  message(FATAL_ERROR "usage: cmake -DTORVANE=<binary> -DFOLDER=<folder> -P run_folder.cmake")
endif()

get_filename_component(FOLDER "${FOLDER}" ABSOLUTE BASE_DIR "$ENV{PWD}")
get_filename_component(TORVANE "${TORVANE}" ABSOLUTE BASE_DIR "$ENV{PWD}")
file(GLOB files RELATIVE ${FOLDER} ${FOLDER}/*.py ${FOLDER}/*.pyi)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "${FOLDER}: no Python files")
endif()

set(failed 0)
foreach(file IN LISTS files)
  execute_process(
    COMMAND ${TORVANE} check --expectations --summary=none ${file}
    WORKING_DIRECTORY ${FOLDER}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(status EQUAL 0)
    message(STATUS "ok    ${file}")
  else()
    math(EXPR failed "${failed} + 1")
    # The expectation that failed is the last thing the check printed.
    string(STRIP "${out}\n${err}" text)
    message(STATUS "FAIL  ${file} (exit status ${status})\n${text}\n")
  endif()
endforeach()

list(LENGTH files total)
if(failed GREATER 0)
  message(FATAL_ERROR "${failed} of ${total} files in ${FOLDER} do not match their expectations")
endif()
message(STATUS "all ${total} files match their expectations")
