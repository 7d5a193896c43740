#include "cli/ctl_export.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string_view>
#include <system_error>

#include "cli/ctl_commands.hpp"
#include "text/escape.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::cli {
namespace {

bool row_is_set(const policy::PolicySetting& row, policy::BlockLevel state) {
  if (state == policy::BlockLevel::none) return false;
  return state == policy::BlockLevel::deep || row.level == policy::SettingLevel::both;
}

// The data part of a value line: dword:00000001, "false", or - for a deletion.
std::string data_text(const policy::PolicySetting& row, policy::BlockLevel state) {
  if (!row_is_set(row, state)) return "-";
  if (const auto* text = std::get_if<std::string_view>(&row.blocking)) {
    std::string quoted = "\"";
    quoted.append(*text).append("\"");
    return quoted;
  }
  char number[16];
  std::snprintf(number, sizeof number, "dword:%08x",
                static_cast<unsigned>(std::get<std::uint32_t>(row.blocking)));
  return number;
}

}  // namespace

std::string export_text(policy::BlockLevel state) {
  // Key paths, value names and the texts of the catalogue hold no quote or backslash that
  // would need escaping inside a value line's quotes.
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  std::string_view current_key;
  for (const policy::PolicySetting& row : policy::policy_catalogue) {
    if (row.key_path != current_key) {
      current_key = row.key_path;
      text.append("\r\n[HKEY_CURRENT_USER\\").append(current_key).append("]\r\n");
    }
    text.append("\"").append(row.value_name).append("\"=").append(data_text(row, state));
    text.append("\r\n");
  }
  return text + "\r\n";
}

std::vector<std::uint8_t> export_file_bytes(policy::BlockLevel state) {
  std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
  const auto units = text::utf16le_bytes(text::utf8_to_utf16(export_text(state)));
  bytes.insert(bytes.end(), units.begin(), units.end());
  return bytes;
}

bool refuses_existing(const std::string& file, bool force, std::ostream& err) {
  std::error_code error;
  if (force || !std::filesystem::exists(std::filesystem::path(file), error)) return false;
  err << "ambrelctl: " << text::escape_for_display(file)
      << " exists; give --force to overwrite it\n";
  return true;
}

int write_export_file(const std::string& file, bool force, const std::vector<std::uint8_t>& bytes,
                      std::ostream& err) {
  if (refuses_existing(file, force, err)) return exit_failure;
  std::ofstream stream(std::filesystem::path(file), std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (!stream) {
    err << "ambrelctl: cannot write " << text::escape_for_display(file) << "\n";
    return exit_failure;
  }
  return exit_success;
}

int export_to_file(const ExportRequest& request, std::ostream& out, std::ostream& err) {
  const int written =
      write_export_file(request.file, request.force, export_file_bytes(request.level), err);
  if (written != exit_success) return written;
  out << "wrote " << text::escape_for_display(request.file) << ": sets the "
      << policy::block_level_name(request.level) << " state when imported\n";
  return exit_success;
}

}  // namespace ambrel::cli
