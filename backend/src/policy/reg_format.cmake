# The .reg file format, on every build: the simulated hive keeps its file in it, and
# ambrelctl writes and reads the user's own values in it (export current, import).
target_sources(ambrel_policy PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hive_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reg_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reg_file_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reg_file_write.cpp)
