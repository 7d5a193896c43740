/*
 * Compares a bare program file name with Excel's, so a name with its folder never matches.
 */
#include "cli/machine/ctl_excel_process.hpp"

#include "text/ascii.hpp"

namespace ambrel::cli {
namespace {

constexpr std::string_view excel_program = "EXCEL.EXE";

}  // namespace

bool is_excel_program(std::string_view file_name) {
  return text::equal_ignoring_ascii_case(file_name, excel_program);
}

}  // namespace ambrel::cli
