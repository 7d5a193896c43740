#pragma once
// What each ambrelctl command does, over the hive it is given.

#include <functional>
#include <optional>
#include <string>

#include "cli/line/ctl_arguments.hpp"
#include "cli/line/ctl_output.hpp"
#include "cli/machine/ctl_machine.hpp"
#include "hive/hive.hpp"
#include "policy/block_levels.hpp"

namespace ambrel::cli {

// Exit statuses.
inline constexpr int exit_success = 0;     // done, or the state checked for is in force
inline constexpr int exit_failure = 1;     // the operation failed, or the state is not in force
inline constexpr int exit_usage = 2;       // the command line was wrong; nothing was touched
inline constexpr int exit_unreadable = 3;  // the registry (hive) could not be read

// The "schema" member of every JSON object ambrelctl prints (the answers of `call` are the
// page's and carry none): raised when a member changes its meaning or goes away.
inline constexpr int json_schema = 1;

// Where the hive lives, for the report on a hive that cannot be read.
struct HiveSource {
  std::string name;                    // "HKEY_CURRENT_USER", or "hive file PATH"
  std::function<std::string()> cause;  // why it could not be read, when more is known; or ""
};

// Runs the operations that need no hive (help, version, export); nullopt for the others.
[[nodiscard]] std::optional<int> run_without_hive(const Operation& operation, Output& out,
                                                  Output& err);

// The report on a hive that could not be read, on `err`: the first value that failed, the
// registry's answer, and what more the source knows. Answers exit_unreadable.
int report_unreadable(const policy::CatalogueReading& rows, const HiveSource& source, Output& err);

// When the hive as a whole could not be read (its file, not one value), says why on `err`,
// once, and answers exit_unreadable; nullopt when the hive has no such fault.
[[nodiscard]] std::optional<int> report_unreadable_hive(const hive::Hive& hive, Output& err);

// Runs `operation` on `hive` (one that needs no hive, without it), writing results to `out`
// and failures to `err`, and answers one of the exit statuses above. What it tells of Office
// and Excel it asks `machine`; without one, this machine.
[[nodiscard]] int run_operation(const Operation& operation, hive::Hive& hive,
                                const HiveSource& source, Output& out, Output& err);
[[nodiscard]] int run_operation(const Operation& operation, hive::Hive& hive,
                                const HiveSource& source, const Machine& machine, Output& out,
                                Output& err);

}  // namespace ambrel::cli
