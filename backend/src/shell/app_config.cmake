# The generated application configuration: every compiled-in setting in one value.
# It reads the resolved permission set, so it joins the library once that exists.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/permissions.hpp")
  target_sources(ambrel_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/app_config.cpp)
endif()
