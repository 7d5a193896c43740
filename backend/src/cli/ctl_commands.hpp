#pragma once
// What each ambrelctl command does, over the hive it is given.

#include <iosfwd>

#include "cli/ctl_arguments.hpp"
#include "policy/hive.hpp"

namespace ambrel::cli {

// Exit statuses.
inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// Runs `operation` on `hive`, writing results to `out` and failures to `err`. Answers
// exit_success, or exit_failure when the operation failed.
[[nodiscard]] int run_operation(const Operation& operation, policy::Hive& hive, std::ostream& out,
                                std::ostream& err);

}  // namespace ambrel::cli
