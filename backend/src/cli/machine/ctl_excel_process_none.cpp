// Builds without Windows: no Excel runs to read the simulated hive's values.
#include "cli/machine/ctl_excel_process.hpp"

namespace ambrel::cli {

ExcelState excel_state() {
  return ExcelState::unknown;
}

}  // namespace ambrel::cli
