# The page-file table of the program, its access code and the policy header; ambrel-pages.
include(${CMAKE_SOURCE_DIR}/cmake/page_table.cmake)

ambrel_embed_pages(ambrel_page_files "${AMBREL_PAGE_DIR}")

target_sources(ambrel_web PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/page_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/percent_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_security_policy.cpp)
# Serving needs the Brotli decoder, which the cross build does not have.
if(TARGET ambrel::brotli)
  target_sources(ambrel_web PRIVATE ${CMAKE_CURRENT_LIST_DIR}/page_serve.cpp)
  target_link_libraries(ambrel_web PRIVATE ambrel::brotli)
endif()
# A program links the table named by its AMBREL_PAGE_TABLE property (see
# ambrel_use_page_table), or else the program's own.
target_link_libraries(ambrel_web INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:AMBREL_PAGE_TABLE>>,$<TARGET_PROPERTY:AMBREL_PAGE_TABLE>,ambrel_page_files>")
