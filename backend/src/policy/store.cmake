# The policy catalogue, the five value helpers, the three store operations and, on Windows,
# the real registry behind the hive interface.
target_sources(ambrel_policy PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/unique_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_levels.cpp)

if(WIN32)
  target_sources(ambrel_policy PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hive_win32.cpp)
  target_link_libraries(ambrel_policy PUBLIC advapi32)
endif()
