# Included by ctest (through the folder's TEST_INCLUDE_FILES) for one GoogleTest program:
# adds one test for each test suite of the program, run as one process with
# --gtest_filter=<suite>.*, or, for a program that asks for it (Z_EACH), one test and
# one process for each test. A sanitizer process spends a quarter of a second coming up
# (shadow memory, the globals' red zones), longer than most of our tests take, so a
# suite's tests share that start. They share nothing else they do not set up themselves:
# every fixture makes what it uses, and a test that leaves state behind for the next one
# fails here, as it would in a player's session.
#
# Set by the includer: Z_PROGRAM (the program), Z_WORKDIR (where its tests run),
# Z_TIMEOUT (seconds a test of it may take), Z_LABELS, Z_EACH (true: a process a test),
# Z_COUNT_FILE (written with the number of the program's tests, for the run's summary),
# Z_SERIAL (suites whose tests run alone, nothing beside them: a test that busies every core
# or bounds a wall-clock time; labelled "serial" too).
#
# The program's list of tests is kept next to this file's includer and made again only
# when the program is newer.
if(NOT EXISTS "${Z_PROGRAM}")
  add_test("${Z_PROGRAM}_NOT_BUILT" "${Z_PROGRAM}")
  return()
endif()

set(z_list "${Z_PROGRAM}.tests")
if(NOT EXISTS "${z_list}" OR "${Z_PROGRAM}" IS_NEWER_THAN "${z_list}")
  execute_process(COMMAND "${Z_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${Z_WORKDIR}"
                  OUTPUT_VARIABLE z_out ERROR_VARIABLE z_err RESULT_VARIABLE z_rc
                  TIMEOUT 60)
  if(NOT z_rc EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${Z_PROGRAM} failed (${z_rc}):\n${z_out}\n${z_err}")
  endif()
  file(WRITE "${z_list}" "${z_out}")
else()
  file(READ "${z_list}" z_out)
endif()

# The listing: "Suite." lines, each followed by "  Test" lines (either may end in a
# "  # ..." comment for typed and parameterised tests). Anything else the program prints
# before its tests is skipped.
string(REPLACE ";" "" z_out "${z_out}")
string(REPLACE "\n" ";" z_lines "${z_out}")
set(z_suite "")
set(z_suites "")
set(z_count 0)
foreach(z_line IN LISTS z_lines)
  if(z_line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(z_suite "${CMAKE_MATCH_1}")
    list(APPEND z_suites "${z_suite}")
    set(z_tests_${z_suite} "")
  elseif(z_suite AND z_line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)( .*)?$")
    list(APPEND z_tests_${z_suite} "${CMAKE_MATCH_1}")
    math(EXPR z_count "${z_count} + 1")
  endif()
endforeach()

foreach(z_suite IN LISTS z_suites)
  list(FIND Z_SERIAL "${z_suite}" z_serial)
  list(LENGTH z_tests_${z_suite} z_n)
  if(z_n EQUAL 0)
    continue()
  endif()
  if(Z_EACH)
    foreach(z_test IN LISTS z_tests_${z_suite})
      add_test("${z_suite}.${z_test}" "${Z_PROGRAM}" "--gtest_filter=${z_suite}.${z_test}")
      set_tests_properties("${z_suite}.${z_test}" PROPERTIES
                           WORKING_DIRECTORY "${Z_WORKDIR}" LABELS "${Z_LABELS}" TIMEOUT ${Z_TIMEOUT}
                           SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\] 1 test")
      if(NOT z_serial EQUAL -1)
        set_tests_properties("${z_suite}.${z_test}" PROPERTIES RUN_SERIAL TRUE LABELS "${Z_LABELS};serial")
      endif()
    endforeach()
  else()
    # A suite's time limit: a test's, for each of its first three tests.
    if(z_n GREATER 3)
      set(z_n 3)
    endif()
    math(EXPR z_timeout "${Z_TIMEOUT} * ${z_n}")
    add_test("${z_suite}.*" "${Z_PROGRAM}" "--gtest_filter=${z_suite}.*")
    set_tests_properties("${z_suite}.*" PROPERTIES
                         WORKING_DIRECTORY "${Z_WORKDIR}" LABELS "${Z_LABELS}" TIMEOUT ${z_timeout})
    if(NOT z_serial EQUAL -1)
      set_tests_properties("${z_suite}.*" PROPERTIES RUN_SERIAL TRUE LABELS "${Z_LABELS};serial")
    endif()
  endif()
endforeach()

if(Z_COUNT_FILE)
  file(WRITE "${Z_COUNT_FILE}" "${z_count}\n")
endif()
