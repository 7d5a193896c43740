# Warnings on and clean, for every target of ours. AMBREL_WARNINGS_AS_ERRORS turns each into a
# build failure; ./test.sh builds that way.
option(AMBREL_WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)
add_library(ambrel_warnings INTERFACE)
target_compile_options(ambrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast)
if(AMBREL_WARNINGS_AS_ERRORS)
  target_compile_options(ambrel_warnings INTERFACE -Werror)
endif()
# GCC 12 warns of overlapping copies inside libstdc++'s own "literal + std::string" when it
# inlines deeply (GCC bug 105329, fixed in GCC 13); the warning says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ambrel_warnings INTERFACE -Wno-restrict)
endif()
