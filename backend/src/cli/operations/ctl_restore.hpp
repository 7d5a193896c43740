#pragma once
// Giving the user back their own values: `export current` writes the twelve values exactly as
// the hive holds them into a .reg file, and `import` sets and deletes them as such a file
// gives them, through the store, as one operation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/line/ctl_arguments.hpp"
#include "cli/line/ctl_output.hpp"
#include "cli/operations/ctl_commands.hpp"
#include "hive/hive.hpp"
#include "policy/block_levels.hpp"

namespace ambrel::cli {

// The most an import file may hold, 1 MiB: twelve values at their largest (below) written as
// hex come to about 620 KB, so no file of ours comes near it.
inline constexpr std::size_t import_file_limit = std::size_t{1} << 20;

// The most data one value of an import file may give, in bytes. The twelve values are numbers
// and short texts; a larger one is no snapshot of ours, and taking it would grow the hive
// without bound. `export current` refuses to write what import would not take back.
inline constexpr std::size_t import_value_limit = 8192;

// The text of an `export current` file for `rows`, CR LF line ends: the header, then the
// catalogue's keys in catalogue order; a present value with its own type and data, whatever
// they are, an absent value as a deletion ("Name"=-). Every row must be readable.
[[nodiscard]] std::u16string current_export_text(const policy::CatalogueReading& rows);

// One row that an import file gives: the catalogue row (0-based), the line it is given on,
// and the value to store, or nullopt to delete it.
struct ImportRow {
  std::size_t row = 0;
  std::size_t line = 0;
  std::optional<policy::StoredValue> value;
};

// What an import file holds: the rows it gives, in file order, or why it is refused (ready to
// print: what it quotes from the file is escaped).
using ImportPlan = std::variant<std::vector<ImportRow>, std::string>;

// Reads an import file: a .reg file whose keys are keys of the catalogue and whose values
// are the twelve values, each exactly once, set (to data of any type, kept byte for byte, of
// at most import_value_limit bytes) or deleted, its last line ended by a line break, as every
// export writes it. Anything else (another key or value, a key deletion, a line that is not
// understood, a value missing, a last line without its line break: a file cut short) is
// refused with the line and the reason.
[[nodiscard]] ImportPlan read_import_file(const std::vector<std::uint8_t>& bytes);

// `export current`: reads the twelve values as one store operation and writes the file.
// exit_unreadable (no file written) when a value cannot be read or another operation held the
// store for the whole wait; exit_failure (no file written) when a value holds more than
// import_value_limit bytes, which import would refuse.
[[nodiscard]] int export_current(const ExportCurrentRequest& request, hive::Hive& hive,
                                 const HiveSource& source, Output& out, Output& err);

// `import`: refuses a path that is not a regular file of at most import_file_limit bytes
// (read_bounded_file) and a file read_import_file refuses (exit_usage, nothing written); otherwise
// applies it as one store operation, reads the twelve values back within it, and answers
// exit_success when every row the file gives is as it gives it, exit_failure listing the
// rows that differ, exit_unreadable naming a value that could not be read back.
// The restart line after a change is restart_line's for `machine`'s Excel.
[[nodiscard]] int import_file(const ImportRequest& request, hive::Hive& hive,
                              const HiveSource& source, const Machine& machine, Output& out,
                              Output& err);

}  // namespace ambrel::cli
