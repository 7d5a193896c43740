# The page permissions: the shell's operations, the resolved permission set and the address
# scope of the URL opener, with the web-address parser it relies on.
target_sources(ambrel_web PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shell_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/permissions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_host.cpp)

# International host names are mapped with libidn2 where the build has it (the native build).
# Without it (the mingw cross build has no libidn2) a host that is not plain ASCII is refused.
if(TARGET ambrel::idn2)
  set(_ambrel_idna_default ON)
else()
  set(_ambrel_idna_default OFF)
endif()
option(AMBREL_IDNA "Map international host names with libidn2 (else refuse them)"
       ${_ambrel_idna_default})
if(AMBREL_IDNA)
  target_link_libraries(ambrel_web PRIVATE ambrel::idn2)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/web_host.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS AMBREL_HAVE_IDN2=1)
endif()
