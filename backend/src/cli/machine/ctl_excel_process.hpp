#pragma once
// Whether Excel runs for this user: a program EXCEL.EXE in the session of this process. Excel
// reads the values when it starts, so one that runs shows a change only after a restart.

#include <string_view>

namespace ambrel::cli {

enum class ExcelState {
  running,      // at least one EXCEL.EXE runs in this session
  not_running,  // the session's processes were listed, and none is Excel
  unknown,      // the processes could not be listed, or there is no Excel to look for here
};

// True when `file_name`, a process's program file without its folder, is Excel's, EXCEL.EXE
// (letters in either case, as Windows matches file names).
[[nodiscard]] bool is_excel_program(std::string_view file_name);

// Looks through the processes of this machine for Excel in this process's session.
[[nodiscard]] ExcelState excel_state();

}  // namespace ambrel::cli
