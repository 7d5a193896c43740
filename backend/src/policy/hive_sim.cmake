# The simulated hive and its .reg file, for builds without a Windows registry.
if(NOT WIN32)
  target_sources(ambrel_policy PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/hive_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hive_sim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hive_default_sim.cpp)
endif()
