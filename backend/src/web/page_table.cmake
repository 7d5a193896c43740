# The page-file table of the program, its access code and the policy header; ambrel-pages.
include(${CMAKE_SOURCE_DIR}/cmake/page_table.cmake)

ambrel_embed_pages(ambrel_page_files "${AMBREL_PAGE_DIR}")

target_sources(ambrel_web PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/page_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_serve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/percent_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_security_policy.cpp)
# The cross build has no Brotli decoder: its tables store the page files as they are
# (AMBREL_PAGE_COMPRESSION, cmake/page_table.cmake).
if(AMBREL_PAGE_COMPRESSION STREQUAL "brotli")
  target_sources(ambrel_web PRIVATE ${CMAKE_CURRENT_LIST_DIR}/page_brotli.cpp)
  target_link_libraries(ambrel_web PRIVATE ambrel::brotli)
else()
  target_sources(ambrel_web PRIVATE ${CMAKE_CURRENT_LIST_DIR}/page_brotli_none.cpp)
endif()
# A program links the table named by its AMBREL_PAGE_TABLE property (see
# ambrel_use_page_table), or else the program's own.
target_link_libraries(ambrel_web INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:AMBREL_PAGE_TABLE>>,$<TARGET_PROPERTY:AMBREL_PAGE_TABLE>,ambrel_page_files>")
