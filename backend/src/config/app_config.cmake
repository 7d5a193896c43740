# The generated application configuration: every compiled-in setting in one value.
target_sources(ambrel_config PRIVATE ${CMAKE_CURRENT_LIST_DIR}/app_config.cpp)
