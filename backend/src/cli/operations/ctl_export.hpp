#pragma once
// .reg files that set a state of the twelve values when imported (reg import, regedit
// or any .reg deployment).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/line/ctl_arguments.hpp"
#include "cli/line/ctl_output.hpp"
#include "hive/reg_file.hpp"
#include "policy/registry_values.hpp"

namespace ambrel::cli {

// The statements of a file that gives the twelve values in catalogue order, each key named
// once before its run of values: row i set to value_of(i), or deleted ("Name"=-) when that is
// nullopt. A key with only deletions is still named, so importing creates it empty if it was
// missing (the values are what count). `export` and `export current` write these.
[[nodiscard]] std::vector<hive::RegStatement> catalogue_statements(
    const std::function<std::optional<policy::StoredValue>(std::size_t row)>& value_of);

// The text of the file, CR LF line ends: "Windows Registry Editor Version 5.00", then the
// catalogue's keys in catalogue order. deep sets all twelve values; standard sets rows 1-8
// and deletes rows 9-12 ("Name"=-); none deletes all twelve. A key with only deletions is
// still named, so importing creates it empty if it was missing (the values are what count).
[[nodiscard]] std::string export_text(policy::BlockLevel state);

// export_text as the file holds it: UTF-16LE with a byte-order mark, as regedit writes it
// (hive::encode_reg_text).
[[nodiscard]] std::vector<std::uint8_t> export_file_bytes(policy::BlockLevel state);

// Replaces `file` with `bytes`, whole or not at all (replace_file), or writes them to standard
// output when `file` is "-": exit_success; exit_usage with the reason on `err` when it is
// refused before anything is written (one of `guarded`, not a file, read-only, or existing
// without `force`); exit_failure with the reason and the system's cause on a second line when
// it cannot be written. Standard output is refused as a file is when it is one of `guarded`
// (check_standard_output).
[[nodiscard]] int write_export_file(const std::string& file, bool force,
                                    const std::vector<std::uint8_t>& bytes,
                                    const GuardedFiles& guarded, Output& err);

// Whether write_export_file would refuse at once (check_export_destination, or for standard
// output check_standard_output; the reason on `err`).
[[nodiscard]] bool refuses_existing(const std::string& file, bool force,
                                    const GuardedFiles& guarded, Output& err);

// Writes the file of `request` and says so on `out` (nothing is said when the file is standard
// output); answers as write_export_file. Never creates folders.
[[nodiscard]] int export_to_file(const ExportRequest& request, Output& out, Output& err);

}  // namespace ambrel::cli
