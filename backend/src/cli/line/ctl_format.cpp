/*
 * Puts registry types, values and failures into words, and makes paths and messages fit to show.
 * describe_found goes by the read state first, then by what policy::dword_of and policy::text_of
 * make of the stored value, with hex bytes as the last resort. Registry texts keep the full
 * escaping of text::escape_for_display, while shown_as_given takes part of it back.
 */
#include "cli/line/ctl_format.hpp"

#include <cstdint>
#include <cstdio>

#include "text/escape.hpp"

namespace ambrel::cli {
namespace {

using hive::ValueType;

// "01,00,00,00", or "(no data)".
std::string hex_bytes(const std::vector<std::uint8_t>& data) {
  std::string text;
  for (const std::uint8_t b : data) {
    // Room for two hex digits and the terminating null.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(b));
    if (!text.empty()) text += ',';
    text += digits;
  }
  return text.empty() ? "(no data)" : text;
}

std::string quoted(std::string_view text) {
  return '"' + text::escape_for_display(text) + '"';
}

// Lower case is left out because the escapes are written in capitals, so "x0a" does not read as
// one.
bool is_upper_hex(char letter) {
  return (letter >= '0' && letter <= '9') || (letter >= 'A' && letter <= 'F');
}

// Whether `text` begins as the tail of one of escape_for_display's escapes: "x" and two hex
// digits, or "u{", hex digits and "}".
bool reads_as_escape(std::string_view text) {
  if (text.size() >= 3 && text[0] == 'x') return is_upper_hex(text[1]) && is_upper_hex(text[2]);
  if (text.size() < 4 || text[0] != 'u' || text[1] != '{') return false;
  std::size_t i = 2;
  while (i < text.size() && is_upper_hex(text[i])) ++i;
  // At least one digit must stand between the braces: "u{}" is no escape.
  return i > 2 && i < text.size() && text[i] == '}';
}

}  // namespace

std::string shown_as_given(std::string_view text) {
  // escape_for_display writes a backslash as "\\" and a quote as "\"", and begins each of
  // its other escapes with one backslash: those are kept, the two are undone.
  const std::string escaped = text::escape_for_display(text);
  const std::string_view rest_of = escaped;
  std::string shown;
  std::size_t i = 0;
  while (i < escaped.size()) {
    if (escaped[i] != '\\') {
      shown += escaped[i++];
      continue;
    }
    if (escaped[i + 1] == '"') {
      shown += '"';
      i += 2;
      continue;
    }
    // Only the backslash is copied here; the rest of the escape follows through the
    // plain-character branch.
    if (escaped[i + 1] != '\\') {  // one of the other escapes, kept whole
      shown += '\\';
      ++i;
      continue;
    }
    // Each pair in the escaped text is one backslash of the original, so run counts original
    // backslashes.
    std::size_t run = 0;
    while (i + 1 < escaped.size() && escaped[i] == '\\' && escaped[i + 1] == '\\') {
      ++run;
      i += 2;
    }
    // Before an escape, or what reads as one, the backslashes stay doubled.
    const std::string_view next = rest_of.substr(i);
    // In C:\Users\x.reg neither "Users" nor "x.reg" reads as an escape, so both backslashes come
    // out single; in C:\x41 the "x41" does, and its backslash is doubled. An escaped quote does
    // not count, as it is shown as a bare quote.
    const bool doubled = (!next.empty() && next[0] == '\\' && next.size() > 1 && next[1] != '"' &&
                          next[1] != '\\') ||
                         reads_as_escape(next);
    shown.append(doubled ? 2 * run : run, '\\');
  }
  return shown;
}

std::string type_name(ValueType type) {
  switch (type) {
    case ValueType::none:
      return "REG_NONE";
    case ValueType::sz:
      return "REG_SZ";
    case ValueType::expand_sz:
      return "REG_EXPAND_SZ";
    case ValueType::binary:
      return "REG_BINARY";
    case ValueType::dword:
      return "REG_DWORD";
    case ValueType::dword_big_endian:
      return "REG_DWORD_BIG_ENDIAN";
    case ValueType::link:
      return "REG_LINK";
    case ValueType::multi_sz:
      return "REG_MULTI_SZ";
    case ValueType::qword:
      return "REG_QWORD";
    // A stored type may be a number the enum has no name for; 200 comes out as "type 200".
    default:
      break;
  }
  return "type " + std::to_string(static_cast<std::uint32_t>(type));
}

std::string describe_expected(const policy::PolicySetting& row) {
  if (const auto* number = std::get_if<std::uint32_t>(&row.blocking)) {
    return "REG_DWORD " + std::to_string(*number);
  }
  return "REG_SZ " + quoted(std::get<std::string_view>(row.blocking));
}

std::string describe_failure(hive::RegResult result) {
  const std::string code = "error " + std::to_string(static_cast<std::int32_t>(result));
  return result == hive::RegResult::access_denied ? "access denied, " + code : code;
}

std::string describe_found(const policy::ValueReading& reading) {
  if (reading.state == policy::ReadState::absent) return "absent";
  if (reading.state == policy::ReadState::unreadable) {
    return "unreadable (" + describe_failure(reading.failure) + ")";
  }
  // Only now is reading.value looked at: the absent and unreadable states have returned above.
  const policy::StoredValue& value = reading.value;
  const std::string kind = type_name(value.type) + " ";
  if (const auto number = policy::dword_of(value)) return kind + std::to_string(*number);
  if (const auto text = policy::text_of(value)) return kind + quoted(*text);
  return kind + hex_bytes(value.data);
}

std::string value_path(const policy::PolicySetting& row) {
  return std::string(row.key_path) + "\\" + std::string(row.value_name);
}

}  // namespace ambrel::cli
