# Third-party libraries, from Debian's packages. Each becomes an imported or interface
# target named ambrel::<what>, so that the areas never repeat how a library is found.

find_package(Threads REQUIRED)

# nlohmann-json is header-only. A cross build must not see /usr/include as a whole, so it
# reaches the headers through a build-local folder holding a link to them.
add_library(ambrel_json INTERFACE)
add_library(ambrel::json ALIAS ambrel_json)
if(CMAKE_CROSSCOMPILING)
  set(_xinclude "${CMAKE_BINARY_DIR}/xinclude")
  file(MAKE_DIRECTORY "${_xinclude}")
  if(NOT EXISTS "${_xinclude}/nlohmann")
    file(CREATE_LINK /usr/include/nlohmann "${_xinclude}/nlohmann" SYMBOLIC)
  endif()
  target_include_directories(ambrel_json SYSTEM INTERFACE "${_xinclude}")
else()
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(ambrel_json INTERFACE nlohmann_json::nlohmann_json)
endif()

# tl::expected (the Result type's storage) is header-only too, reached the same way.
add_library(ambrel_expected INTERFACE)
add_library(ambrel::expected ALIAS ambrel_expected)
if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS "${_xinclude}/tl")
    file(CREATE_LINK /usr/include/tl "${_xinclude}/tl" SYMBOLIC)
  endif()
  target_include_directories(ambrel_expected SYSTEM INTERFACE "${_xinclude}")
else()
  find_package(tl-expected 1 REQUIRED)
  target_link_libraries(ambrel_expected INTERFACE tl::expected)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
  add_library(ambrel::brotli ALIAS PkgConfig::BROTLI)
  add_library(ambrel::idn2 ALIAS PkgConfig::IDN2)
  # GTK and WebKitGTK are found by their backend's folder (src/desktop/gtk), when it is built.
endif()

if(AMBREL_BUILD_TESTS)
  enable_testing()
  if(CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest as sources; build them with the cross compiler.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    # Newer GoogleTest sources define these names themselves.
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    if(NOT TARGET GTest::gmock)
      add_library(GTest::gmock ALIAS gmock)
    endif()
    # Tests of the cross build run under Wine, in a prefix of the build's own.
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run.sh")
  else()
    find_package(GTest REQUIRED)
  endif()
  # Every test that starts a Wine program starts it through this runner (the native build's
  # Wine tests name a prefix of their own in WINEPREFIX).
  set(AMBREL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run.sh"
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
endif()

if(AMBREL_BUILD_BENCH AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark REQUIRED)
endif()
