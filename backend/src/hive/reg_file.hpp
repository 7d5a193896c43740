#pragma once
// The Windows registry-editor export format (.reg files), as regedit and Wine's reg.exe read
// and write it. The simulated hive keeps HKEY_CURRENT_USER in this format so that those
// tools can read what we write, and we can read what they write.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "hive/hive_tree.hpp"

namespace ambrel::hive {

// Reads a .reg file: UTF-16LE with its byte-order mark, or UTF-8 (with or without one);
// the header "Windows Registry Editor Version 5.00" or "REGEDIT4". Keys must lie under
// HKEY_CURRENT_USER (or HKCU). Key deletions "[-...]" and value deletions "name"=- are
// applied in file order. Any line that is not understood fails the whole file, with a plain
// English text that names the line ("Line 3 of the registry file: ...").
[[nodiscard]] Result<HiveTree> parse_reg_file(std::span<const std::uint8_t> bytes);

// One statement of a .reg file, in file order: a key line, a key deletion "[-...]", a value
// line or a value deletion ("name"=-). `line` is the (1-based) line it starts on; `key` is the
// key it names or the key its value lies under; `value` holds the value's name and, for a
// value line, its type and data.
struct RegStatement {
  enum class Kind { key, key_deletion, value, value_deletion };
  Kind kind = Kind::key;
  std::size_t line = 0;
  KeyPath key;
  HiveValue value;
};

// Reads a .reg file as parse_reg_file does (and fails on the same files, with the same
// errors), answering its statements rather than the hive they build.
[[nodiscard]] Result<std::vector<RegStatement>> read_reg_statements(
    std::span<const std::uint8_t> bytes);

// One value line as format_reg_text writes it, without its line end: "name"=dword:...,
// "name"="text", or "name"=hex(N):... continued over several lines when long.
[[nodiscard]] std::u16string format_reg_value(const HiveValue& value);

// The text of a file that gives `statements` in their order, CR LF line ends: a version 5.00
// header, then a key line "[HKEY_CURRENT_USER\...]" or a key deletion "[-...]", each after a
// blank line; a value line as format_reg_value writes it; a value deletion "name"=- (@=- for
// the default value). A value statement is written under the key line before it (its own
// `key` is not written), and `line` is not used. The text ends with a blank line.
// read_reg_statements reads the same statements back.
[[nodiscard]] std::u16string format_reg_statements(const std::vector<RegStatement>& statements);

// The text of the file for `hive`, CR LF line ends: a version 5.00 header, then every key
// below HKEY_CURRENT_USER, parents before children, each with its values. REG_DWORD data of
// four bytes is written dword:, REG_SZ holding one plain NUL-terminated text is written as
// a quoted text, everything else as hex: (REG_BINARY) or hex(N):, so every value's bytes
// and type survive a round trip. Long hex lines are continued with a backslash, as regedit
// and Wine wrap them.
[[nodiscard]] std::u16string format_reg_text(const HiveTree& hive);

// format_reg_text encoded as the file holds it (encode_reg_text): UTF-16LE with a byte-order
// mark.
[[nodiscard]] std::vector<std::uint8_t> write_reg_file(const HiveTree& hive);

}  // namespace ambrel::hive
