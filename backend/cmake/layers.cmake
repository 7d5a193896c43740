# ambrel_layer(<folder> <target> [STATIC|INTERFACE])
#   Makes the library <target> of the layer src/<folder> and gives it (and whatever links it)
#   an include root of its own, in which only this layer is visible, as "<folder>/...": a
#   link <build>/include/<folder>/<folder> -> src/<folder>. A target therefore reaches another
#   layer's headers only by linking that layer's target; an include across a line that the
#   CMake files do not declare does not compile.
include_guard(GLOBAL)

function(ambrel_layer folder target)
  set(kind STATIC)
  if(ARGC GREATER 2)
    set(kind ${ARGV2})
  endif()
  add_library(${target} ${kind})
  string(REPLACE "/" "_" root_name "${folder}")
  set(root "${CMAKE_BINARY_DIR}/include/${root_name}")
  get_filename_component(link_dir "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_dir}")
  if(NOT EXISTS "${root}/${folder}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  if(kind STREQUAL "INTERFACE")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PRIVATE ambrel_warnings)
  endif()
endfunction()
