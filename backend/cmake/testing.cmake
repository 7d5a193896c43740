# ambrel_add_gtest(<target> SOURCES <file>... LIBRARIES <library>... [PREFIX <prefix>]
#                  [NAME <test>] [LABEL <label>] [RUN_WITH <command>...])
#   A GoogleTest program. Natively each test case becomes a ctest test (<prefix><Suite>.<Case>);
#   in the cross build the program is one ctest test (NAME, or else <target>) run under Wine,
#   serially, since all tests share the build's one Wine prefix. LABEL labels every test it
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
    set_tests_properties(${test_name} PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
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
    gtest_discover_tests(${target} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60 ${properties})
  endif()
endfunction()
