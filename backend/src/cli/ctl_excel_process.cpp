#include "cli/ctl_excel_process.hpp"

#include "text/ascii.hpp"

namespace ambrel::cli {

bool is_excel_program(std::string_view file_name) {
  return text::equal_ignoring_ascii_case(file_name, excel_program);
}

}  // namespace ambrel::cli
