# ambrel_add_gtest(<target> SOURCES <file>... LIBRARIES <library>... [PREFIX <prefix>]
#                  [NAME <test>] [LABEL <label>] [RUN_WITH <command>...])
#   A GoogleTest program. Natively each test case becomes a ctest test (<prefix><Suite>.<Case>);
#   in the cross build the program is one ctest test (NAME, or else <target>) run under Wine,
#   in a prefix of its own (ambrel_wine_test). LABEL labels every test it
#   makes. RUN_WITH (native only) runs the program under <command>, both when its tests are
#   listed and when each runs: xvfb-run for tests that need a display.
include_guard(GLOBAL)
include(GoogleTest)

function(ambrel_add_gtest target)
  cmake_parse_arguments(ARG "" "PREFIX;NAME;LABEL" "SOURCES;LIBRARIES;RUN_WITH" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "ambrel_add_gtest(${target}): give SOURCES, LIBRARIES, PREFIX, NAME, "
                        "LABEL and RUN_WITH only")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main ambrel_warnings)
  if(CMAKE_CROSSCOMPILING)
    if(ARG_RUN_WITH)
      message(FATAL_ERROR "ambrel_add_gtest(${target}): RUN_WITH is for native builds only")
    endif()
    set(test_name ${target})
    if(ARG_NAME)
      set(test_name ${ARG_NAME})
    endif()
    add_test(NAME ${test_name} COMMAND ${target})
    set_tests_properties(${test_name} PROPERTIES TIMEOUT 600)
    ambrel_wine_test(${test_name})
    if(ARG_LABEL)
      set_tests_properties(${test_name} PROPERTIES LABELS ${ARG_LABEL})
    endif()
  else()
    if(ARG_RUN_WITH)
      # gtest_discover_tests puts a target's emulator before the program, at both steps.
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_RUN_WITH}")
    endif()
    set(properties)
    if(ARG_LABEL)
      set(properties PROPERTIES LABELS ${ARG_LABEL})
    endif()
    # Tests on a display each start their own X server with xvfb-run -a, which looks for a free
    # display number without a lock: two at once can take the same one. The native presets run
    # tests side by side, so these take turns.
    if(ARG_LABEL STREQUAL "display")
      list(APPEND properties RESOURCE_LOCK xvfb_run_display)
    endif()
    gtest_discover_tests(${target} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60 ${properties})
  endif()
endfunction()

# ambrel_wine_test(<test>...)
#   Each test runs its Wine programs in a prefix of its own, <build>/wine/tests/<test>, made
#   afresh at the start of every ctest run (the test wine.prefixes, which every such test
#   requires). So tests run side by side, and none meets what another left there: registry
#   values, a server still running, a desktop on another test's display. A test that wants
#   another prefix as well (a scaled screen, an installer's first run) makes that one itself.
set(AMBREL_WINE_TESTS_DIR "${CMAKE_BINARY_DIR}/wine/tests")
function(ambrel_wine_test)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                 "WINEPREFIX=${AMBREL_WINE_TESTS_DIR}/${test}")
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_prefixes)
    set_property(GLOBAL APPEND PROPERTY AMBREL_WINE_TESTS ${test})
  endforeach()
endfunction()

# ambrel_add_wine_prefixes()
#   Called once, after every test is declared: the test that makes each Wine test's prefix.
#   One prefix is booted (or brought up to date) and copied for each test, the copies sharing
#   its program files (hard links; Wine never writes them in place but to update a prefix made
#   by another Wine, and the one booted here is always the current Wine's), so a copy costs
#   a moment and a few megabytes where a boot costs seconds and some 700.
function(ambrel_add_wine_prefixes)
  get_property(tests GLOBAL PROPERTY AMBREL_WINE_TESTS)
  if(NOT tests)
    return()
  endif()
  add_test(NAME wine.prefixes
           COMMAND bash "${PROJECT_SOURCE_DIR}/cmake/wine-prefixes.sh" "${CMAKE_BINARY_DIR}/wine-run.sh"
                   "${CMAKE_BINARY_DIR}/wine/template" "${AMBREL_WINE_TESTS_DIR}" ${tests})
  set_tests_properties(wine.prefixes PROPERTIES FIXTURES_SETUP wine_prefixes TIMEOUT 600
                       LABELS wine)
endfunction()
