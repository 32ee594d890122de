# Records, or compares with that record, the SHA-256 of every file under the
# shared sample folder and which files it holds, so that a test run proves
# it changed, added and removed none of them. ctest runs it as the setup and
# the cleanup of the TestRun fixture, which every test requires, so it
# brackets the whole run, in parallel (ctest -j) as well.
#   cmake -DFOLDER=<samples> -DRECORD=<file> -DMODE=record|compare -P SampleChecksums.cmake
# Relies on: CMake's file(SHA256). Guarantees: compare fails, naming each
# file changed, added or removed, whenever the folder differs from the
# record; an absent folder records (and compares) as empty.
cmake_minimum_required(VERSION 3.25)

# One line per file, "sum  relative/path", sorted by path.
function(sample_sums out)
  set(lines "")
  if(IS_DIRECTORY "${FOLDER}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${FOLDER}" "${FOLDER}/*")
    list(SORT files)
    foreach(f IN LISTS files)
      file(SHA256 "${FOLDER}/${f}" sum)
      string(APPEND lines "${sum}  ${f}\n")
    endforeach()
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

if(NOT FOLDER OR NOT RECORD OR NOT MODE MATCHES "^(record|compare)$")
  message(FATAL_ERROR "usage: cmake -DFOLDER=<samples> -DRECORD=<file> -DMODE=record|compare -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

sample_sums(now)
if(MODE STREQUAL "record")
  file(WRITE "${RECORD}" "${now}")
  string(REGEX MATCHALL "\n" count "${now}")
  list(LENGTH count count)
  message(STATUS "${count} sample files recorded under ${FOLDER}")
  return()
endif()

if(NOT EXISTS "${RECORD}")
  message(FATAL_ERROR "no record of the samples at ${RECORD}: the setup test did not run")
endif()
file(READ "${RECORD}" before)
if(before STREQUAL now)
  message(STATUS "the samples under ${FOLDER} are unchanged")
  return()
endif()
string(REPLACE "\n" ";" beforeLines "${before}")
string(REPLACE "\n" ";" nowLines "${now}")
set(nowNames "")
set(report "")
foreach(line IN LISTS nowLines)
  if(line)
    string(SUBSTRING "${line}" 66 -1 name)
    list(APPEND nowNames "${name}")
    if(NOT line IN_LIST beforeLines)
      string(APPEND report "  changed or added: ${name}\n")
    endif()
  endif()
endforeach()
foreach(line IN LISTS beforeLines)
  if(line AND NOT line IN_LIST nowLines)
    string(SUBSTRING "${line}" 66 -1 name)
    if(NOT name IN_LIST nowNames)
      string(APPEND report "  removed: ${name}\n")
    endif()
  endif()
endforeach()
message(FATAL_ERROR "the test run changed shared samples under ${FOLDER} (they must be opened read-only or "
                    "copied first):\n${report}")
