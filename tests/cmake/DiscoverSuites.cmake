# Script mode, run after a test program is linked: lists its tests and writes
# one ctest entry per test suite, so a suite's cases share one process instead
# of starting one sanitized process each. A suite with more than
# SUITE_SHARD_SIZE cases is split into shards (every n-th case) that ctest runs
# side by side; a shard names its cases in its filter, so no sharding setting
# reaches processes the tests start themselves.
#
# A suite named in SERIAL_SUITES (comma-separated) runs alone: it measures how
# long the main loop stalls, which other test processes on the same cores would
# measure instead.
#
# Inputs: TEST_TARGET, TEST_EXECUTABLE, CTEST_FILE, TEST_TIMEOUT, SUITE_SHARD_SIZE,
# SERIAL_SUITES.

cmake_policy(SET CMP0057 NEW)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${listing_result}):\n${listing}\n${listing_errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND suites "${current}")
    set(cases_${current} "")
  elseif(current AND line MATCHES "^  ([^ ]+)")
    list(APPEND cases_${current} "${CMAKE_MATCH_1}")
  endif()
endforeach()

string(REPLACE "," ";" serial_suites "${SERIAL_SUITES}")

set(content "")
foreach(suite IN LISTS suites)
  set(extra "")
  if(suite IN_LIST serial_suites)
    set(extra " RUN_SERIAL TRUE")
  endif()
  list(LENGTH cases_${suite} count)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR shards "(${count} + ${SUITE_SHARD_SIZE} - 1) / ${SUITE_SHARD_SIZE}")
  foreach(shard RANGE 1 ${shards})
    set(name "${TEST_TARGET}.${suite}")
    set(filter "${suite}.*")
    if(shards GREATER 1)
      set(name "${name}:${shard}/${shards}")
      set(filter "")
      math(EXPR index "${shard} - 1")
      while(index LESS count)
        list(GET cases_${suite} ${index} case)
        if(filter)
          string(APPEND filter ":")
        endif()
        string(APPEND filter "${suite}.${case}")
        math(EXPR index "${index} + ${shards}")
      endwhile()
    endif()
    string(APPEND content
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==] --gtest_brief=1 --gtest_color=no)\n"
      "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS ${TEST_TARGET}${extra})\n")
  endforeach()
endforeach()

file(WRITE "${CTEST_FILE}" "${content}")
