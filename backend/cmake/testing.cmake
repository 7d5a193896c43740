# ambrel_add_gtest(<target> SOURCES <file>... LIBRARIES <library>... [PREFIX <prefix>])
#   A GoogleTest program. Natively each test case becomes a ctest test (<prefix><Suite>.<Case>);
#   in the cross build the program is one ctest test run under Wine, serially, since all tests
#   share the build's one Wine prefix.
include_guard(GLOBAL)
include(GoogleTest)

function(ambrel_add_gtest target)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBRARIES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "ambrel_add_gtest(${target}): give SOURCES, LIBRARIES and PREFIX only")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main ambrel_warnings)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
