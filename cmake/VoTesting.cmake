# vo_add_test(NAME [ISOLATED] SOURCES src... LIBS lib...)
# Builds a GoogleTest executable and registers each of its tests with CTest.
find_package(GTest REQUIRED)
include(GoogleTest)

# A test of these executables takes a few seconds at most, even on a busy
# machine: one still running after this long hangs, and is stopped (by the
# engine's test main as well, which names it: see engine/testing).
set(VO_TEST_TIMEOUT 120)
# vo_set_programs_timeout(TEST PROGRAMS): the time-out of a CTest entry that
# runs PROGRAMS programs with the toolkit one after the other (a bench's
# smoke entry, a script that starts a program several times): the bound of
# one test for each of them. It only stops a hang: a machine loaded beyond
# its cores takes many times the seconds a quiet one does.
function(vo_set_programs_timeout test programs)
  math(EXPR timeout "${VO_TEST_TIMEOUT} * ${programs}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
endfunction()

# Listing the tests starts the executable too; a loaded machine may need
# more than the default few seconds for that.
set(VO_TEST_DISCOVERY_TIMEOUT 60)

# vo_register_tests(NAME ISOLATED): the CTest entries of a GoogleTest
# executable, one per test, each run in a process of its own. In the
# sanitizer build (VO_SANITIZE) the executable runs whole as one entry
# instead: an instrumented process with the toolkit takes seconds to start,
# and 900 of them made that suite last twenty minutes. ISOLATED keeps one
# entry per test there too, for executables whose tests each need a fresh
# process (a toolkit start of their own).
#
# VO_TEST_PROPERTIES, where the caller sets it, adds CTest properties to
# every entry (RUN_SERIAL TRUE for tests that must have the display to
# themselves).
function(vo_register_tests name isolated)
  if(VO_SANITIZE AND NOT isolated)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${VO_WHOLE_TEST_TIMEOUT} ${VO_TEST_PROPERTIES})
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT ${VO_TEST_DISCOVERY_TIMEOUT}
    PROPERTIES TIMEOUT ${VO_TEST_TIMEOUT} ${VO_TEST_PROPERTIES})
endfunction()

function(vo_add_test name)
  cmake_parse_arguments(T "ISOLATED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_SOURCES MATCHES "test_main")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    VO_SHARED_DIR="${VO_SHARED_DIR}"
    VO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vo_register_tests(${name} ${T_ISOLATED})
endfunction()

# vo_add_engine_test(NAME src...): an engine test executable with the
# toolkit-aware main. The tests of an engine folder (engine/FOLDER/tests)
# link that folder's library and so only that folder and the ones below it:
# a test that reaches into a higher folder does not link. The test support
# they get stands on the same folders. Tests elsewhere (the tools) link the
# whole engine.
function(vo_add_engine_test name)
  add_executable(${name} ${ARGN})
  get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  get_filename_component(folder ${parent} NAME)
  get_filename_component(above ${parent} DIRECTORY)
  if(NOT above STREQUAL "${CMAKE_SOURCE_DIR}/engine")
    set(support vo_testing_render)
    set(engine voengine)
  elseif(folder MATCHES "^(shell|script)$")
    set(support vo_testing)
    set(engine vo_${folder})
  else()
    set(support vo_testing_render)
    set(engine vo_${folder})
  endif()
  target_link_libraries(${name} PRIVATE ${support} ${engine} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VO_SHARED_DIR="${VO_SHARED_DIR}" VO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vo_register_tests(${name} FALSE)
endfunction()
