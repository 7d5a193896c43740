# The default window icon: the raw RGBA bytes of icons/32x32.rgba become a C++ initialiser list
# in the build folder. CMake re-runs the configure step when the file changes.
set(_icon_rgba "${CMAKE_SOURCE_DIR}/icons/32x32.rgba")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_icon_rgba}")

file(READ "${_icon_rgba}" _icon_hex HEX)
string(LENGTH "${_icon_hex}" _icon_hex_length)
if(NOT _icon_hex_length EQUAL 8192)
  message(FATAL_ERROR "${_icon_rgba} must hold 4096 bytes (32 x 32 RGBA); run icons/make-icons.sh")
endif()
# Sixteen bytes a line keeps the generated file readable in a diff.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _icon_bytes "${_icon_hex}")
string(REPEAT "0x..," 16 _icon_row)
string(REGEX REPLACE "(${_icon_row})" "\\1\n" _icon_bytes "${_icon_bytes}")

set(_icon_generated "${CMAKE_CURRENT_BINARY_DIR}/generated")
# file(CONFIGURE) rewrites the file only when its text changes, so nothing rebuilds needlessly.
file(CONFIGURE OUTPUT "${_icon_generated}/window_icon_rgba.inc" CONTENT "${_icon_bytes}\n" @ONLY)

target_sources(ambrel_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_icon.cpp)
target_include_directories(ambrel_config PRIVATE "${_icon_generated}")
