# Run at build time by quellan_test_suite (cmake -P): lists the tests of a
# GoogleTest binary and writes a CTest file with one test per test suite,
# which runs the suite's tests in one process with --gtest_filter.
#
#   -DTEST_EXECUTABLE=<binary> -DCTEST_FILE=<output> -DTEST_ENVIRONMENT=<VAR=value> -DTEST_COST=<n>
#   -DTEST_LABELS=<label>
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
# A suite's line starts in the first column and ends its name with a dot
# (typed suites add a "# TypeParam" comment); its tests' lines are indented.
string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." suites "${listing}")
set(script "")
foreach(suite IN LISTS suites)
  string(STRIP "${suite}" suite)
  string(REGEX REPLACE "\\.$" "" suite "${suite}")
  string(APPEND script
    "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES ENVIRONMENT [==[${TEST_ENVIRONMENT}]==] COST ${TEST_COST}\n"
    "                    LABELS [==[${TEST_LABELS}]==])\n")
endforeach()
file(WRITE ${CTEST_FILE} "${script}")
