# ambrel_embed_pages(<library> <page-folder>)
#   Makes the static library <library> holding the page-file table of <page-folder>: every
#   file of the folder, with its content-security hashes, Brotli-compressed when the build
#   has the decoder (AMBREL_PAGE_COMPRESSION brotli) and stored as it is otherwise (none).
#   The embedder runs again whenever a page file changes, and a file added or removed re-runs
#   the configure step.
#
# ambrel_use_page_table(<target> <library>)
#   Makes <target> (a program linking ambrel_web) serve <library> instead of the program's
#   own table ambrel_page_files. A program links exactly one table.
include_guard(GLOBAL)

# The Windows cross build has no Brotli decoder; storing its few page files as they are costs
# less than carrying a decoder and its dictionary. (A cache entry, because this file is read
# once, from whichever folder includes it first.)
if(TARGET ambrel::brotli)
  set(AMBREL_PAGE_COMPRESSION brotli CACHE INTERNAL "How the page-file tables store their files")
else()
  set(AMBREL_PAGE_COMPRESSION none CACHE INTERNAL "How the page-file tables store their files")
endif()

function(ambrel_embed_pages library page_dir)
  get_filename_component(page_dir "${page_dir}" ABSOLUTE)
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${page_dir}/*")
  list(SORT page_files)
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${library}_table.cpp")
  set(stored_as_is)
  if(AMBREL_PAGE_COMPRESSION STREQUAL "none")
    set(stored_as_is --uncompressed)
  endif()
  # The file list is on the command line, so removing a file also re-runs the embedder; the
  # embedder's own file is a dependency too, so a changed embedder (in the cross build a
  # program of the host build, which the target alone does not track) writes the table again.
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND "${AMBREL_PAGE_EMBEDDER}" --root "${page_dir}" --output "${generated}"
            ${stored_as_is} ${page_files}
    DEPENDS ${AMBREL_PAGE_EMBEDDER_TARGET} "${AMBREL_PAGE_EMBEDDER}" ${page_files}
    COMMENT "Embedding the page files of ${page_dir}"
    VERBATIM)
  add_library(${library} STATIC "${generated}")
  target_include_directories(${library} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src")
  # The table's header declares the lookup, which answers a Result.
  target_link_libraries(${library} PRIVATE ambrel_base)
  target_compile_features(${library} PRIVATE cxx_std_20)
endfunction()

function(ambrel_use_page_table target library)
  set_target_properties(${target} PROPERTIES AMBREL_PAGE_TABLE ${library})
endfunction()
