/*
 * Puts stored values, catalogue rows and store failures into words for printed output.
 * describe_expected and describe_found share one form, the type name and then the content, so what
 * a row should hold and what was read can be compared directly. Text content passes through
 * quoted, which has escape_controls replace control characters before it adds the quotation marks.
 */
#include "cli/ctl_text.hpp"

#include <cstdint>
#include <cstdio>

#include "text/utf8.hpp"

namespace ambrel::cli {
namespace {

using hive::ValueType;

std::string hex_escape(const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string hex_bytes(const std::vector<std::uint8_t>& data) {
  std::string text;
  // The comma belongs to every byte but the first: 01 and ff give "01,ff".
  for (const std::uint8_t b : data) text += hex_escape(text.empty() ? "%02x" : ",%02x", b);
  return text.empty() ? "(no data)" : text;
}

std::string quoted(std::string_view text) {
  std::string quoted_text = "\"";
  for (const char c : escape_controls(text)) {
    if (c == '"') quoted_text += '\\';
    quoted_text += c;
  }
  return quoted_text + '"';
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      if (byte == '\n') {
        shown += "\\n";
      } else if (byte == '\r') {
        shown += "\\r";
      } else if (byte == '\t') {
        shown += "\\t";
      } else if (byte < 0x20 || byte == 0x7F) {
        shown += hex_escape("\\x%02x", byte);
      } else {
        shown += text.front();
      }
      text.remove_prefix(1);
      continue;
    }
    const text::Utf8Step step = text::decode_utf8_step(text);
    const std::size_t length = step.length;
    if (!step.well_formed) {
      // Only one byte is escaped and skipped, so decoding resumes at the very next byte and a
      // valid character after a stray one is still shown.
      shown += hex_escape("\\x%02x", byte);
      text.remove_prefix(1);
      continue;
    }
    // A well-formed sequence that starts at 0x80 or above has at least two bytes, so this index is
    // in range.
    const auto second = static_cast<unsigned char>(text[1]);
    if (length == 2 && byte == 0xC2 && second < 0xA0) {
      shown += hex_escape("\\u%04x", second);  // U+0080-U+009F: C1 controls
    } else {
      shown.append(text.substr(0, length));
    }
    text.remove_prefix(length);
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

namespace {

// "access denied, error 5", or "error N" for an answer without a name here.
std::string failure_words(hive::RegResult result) {
  // The comma form suits describe_found, which puts these words inside its own parentheses.
  const std::string code = "error " + std::to_string(static_cast<std::int32_t>(result));
  return result == hive::RegResult::access_denied ? "access denied, " + code : code;
}

}  // namespace

std::string describe_failure(hive::RegResult result) {
  if (result == hive::RegResult::access_denied) {
    return "access denied (error " + std::to_string(static_cast<std::int32_t>(result)) + ")";
  }
  return failure_words(result);
}

std::string describe_found(const policy::ValueReading& reading) {
  if (reading.state == policy::ReadState::absent) return "absent";
  if (reading.state == policy::ReadState::unreadable) {
    return "unreadable (" + failure_words(reading.failure) + ")";
  }
  const policy::StoredValue& value = reading.value;
  const std::string kind = type_name(value.type) + " ";
  // The data is tried as a number, then as text; whatever neither reader accepts is shown as hex,
  // so a value of an unexpected type still prints.
  if (const auto number = policy::dword_of(value)) return kind + std::to_string(*number);
  if (const auto text = policy::text_of(value)) return kind + quoted(*text);
  return kind + hex_bytes(value.data);
}

std::string value_path(const policy::PolicySetting& row) {
  return std::string(row.key_path) + "\\" + std::string(row.value_name);
}

}  // namespace ambrel::cli
