# Writes the ctest file of a unit test program: one test per GoogleTest suite, its cases
# run in one process (each process of the sanitizer build pays its start and its leak scan,
# about as much as a small suite's cases cost together), but one test per case for the
# suites named in ALONE, whose cases each need a fresh process.
#
#   cmake -D PROGRAM=<test program> -D OUT=<ctest file> -D "ALONE=<suite;...>" -P gtest_suites.cmake
#
# A suite whose every case skipped counts as skipped; a case alone, as gtest_discover_tests
# counts it.
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()

string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST ALONE)
      string(APPEND content
        "add_test([==[${suite}]==] \"${PROGRAM}\" [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES "
        "SKIP_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests]==])\n")
    endif()
  elseif(line MATCHES "^  ([^ ]+)" AND suite IN_LIST ALONE)
    set(case "${suite}.${CMAKE_MATCH_1}")
    string(APPEND content
      "add_test([==[${case}]==] \"${PROGRAM}\" [==[--gtest_filter=${case}]==])\n"
      "set_tests_properties([==[${case}]==] PROPERTIES "
      "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${content}")
