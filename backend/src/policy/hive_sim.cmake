# The simulated hive and its .reg file, for builds without a Windows registry.
if(NOT WIN32)
  target_sources(ambrel_policy PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/hive_tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reg_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reg_file_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reg_file_write.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hive_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hive_sim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hive_default_sim.cpp)
endif()
