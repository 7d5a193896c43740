# Warnings on and clean, for every target of ours.
add_library(ambrel_warnings INTERFACE)
target_compile_options(ambrel_warnings INTERFACE -Wall -Wextra -Wpedantic)
