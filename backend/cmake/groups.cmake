# Adds every subfolder of the calling folder: each group of tests, benchmarks or fuzz targets
# keeps its own CMakeLists.txt. A folder without one is a mistake (its tests would silently
# never run), so it stops the configure step.
function(ambrel_add_groups)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT entries)
  foreach(group IN LISTS entries)
    if(NOT IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${group}")
      continue()
    endif()
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${group}/CMakeLists.txt")
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${group} has no CMakeLists.txt")
    endif()
    add_subdirectory(${group})
  endforeach()
endfunction()
