#pragma once
// What ambrelctl tells of the machine beside the user's values, for the user who asks why
// Copilot still shows: which Office is installed (the values are for Office 16.0
// Click-to-Run, and Microsoft offers no Copilot on some channels), and whether Excel runs and
// must be restarted to read a change. None of it changes a verdict or an exit status.

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "cli/line/ctl_output.hpp"
#include "cli/machine/ctl_excel_process.hpp"
#include "cli/machine/ctl_office_config.hpp"

namespace ambrel::cli {

// Where the commands ask about the machine; tests give a machine of their own.
struct Machine {
  std::function<OfficeConfiguration()> office;
  std::function<ExcelState()> excel;
};

// This machine: its registry's Click-to-Run configuration and its process list.
[[nodiscard]] Machine this_machine();

// status's lines about Office and Excel, after the block's: the version, the products and the
// update channel by name (an identifier the table does not know as it is given); or the one
// line for no Click-to-Run Office, for a build that is not Windows, or for a configuration
// that could not be read; then, when Excel runs, that it must be restarted.
void print_machine_section(const OfficeConfiguration& office, ExcelState excel, Output& out);

// status --json's members for the same: "office" (an object) and "excelRunning" (true, false,
// or null when it could not be told).
void add_machine_members(const OfficeConfiguration& office, ExcelState excel,
                         nlohmann::ordered_json& object);

// The line after a change: that the running Excel must be restarted, or else the general
// reminder to restart Excel.
[[nodiscard]] std::string_view restart_line(ExcelState excel);

}  // namespace ambrel::cli
