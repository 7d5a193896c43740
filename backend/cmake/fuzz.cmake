# ambrel_add_fuzzer(<target> SOURCES <file>... LIBRARIES <library>... [CORPUS <folder>])
#   A libFuzzer program over the instrumented libraries it names, and its smoke run as the test
#   fuzz.<target without its fuzz_ prefix>: AMBREL_FUZZ_SMOKE_RUNS inputs, starting from the
#   seed corpus (default: the corpus folder beside the target's sources, which must exist).
#   What the run finds goes to the build folder, never into the seed corpus. Every fuzzer
#   joins the target ambrel_fuzzers.
include_guard(GLOBAL)
enable_testing()

set(AMBREL_FUZZ_SMOKE_RUNS 20000 CACHE STRING "Inputs each fuzz target runs in its smoke test")

if(NOT TARGET ambrel_fuzzers)
  add_custom_target(ambrel_fuzzers)
endif()

function(ambrel_add_fuzzer target)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES OR NOT ARG_LIBRARIES)
    message(FATAL_ERROR "ambrel_add_fuzzer(${target}): give SOURCES and LIBRARIES only")
  endif()
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  endif()
  if(NOT IS_DIRECTORY "${ARG_CORPUS}")
    message(FATAL_ERROR "ambrel_add_fuzzer(${target}): no seed corpus at ${ARG_CORPUS}")
  endif()

  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} ambrel_warnings)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(ambrel_fuzzers ${target})

  # libFuzzer writes new inputs into the first corpus folder it is given.
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}-work")
  file(MAKE_DIRECTORY "${work}/corpus" "${work}/artifacts")
  string(REGEX REPLACE "^fuzz_" "" name "${target}")
  add_test(NAME fuzz.${name}
           COMMAND ${target} -runs=${AMBREL_FUZZ_SMOKE_RUNS} -print_final_stats=1
                   -artifact_prefix=${work}/artifacts/ "${work}/corpus" "${ARG_CORPUS}"
           WORKING_DIRECTORY "${work}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 900)
endfunction()
