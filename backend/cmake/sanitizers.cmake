# Sanitized builds. AMBREL_SANITIZE names the sanitizers every target of ours is compiled and
# linked with (for example "address,undefined"); the fuzz build always uses AddressSanitizer
# and UndefinedBehaviorSanitizer and adds coverage instrumentation for libFuzzer, so a fuzz
# target links the same libraries as the program and the fuzzer sees into all of them.
include_guard(GLOBAL)

set(AMBREL_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")

if(AMBREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "AMBREL_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
  endif()
  if(AMBREL_SANITIZE STREQUAL "")
    set(AMBREL_SANITIZE "address,undefined")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(NOT AMBREL_SANITIZE STREQUAL "")
  # A finding stops the program: undefined behaviour must fail a test, not print and go on.
  add_compile_options(-fsanitize=${AMBREL_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${AMBREL_SANITIZE})
endif()
