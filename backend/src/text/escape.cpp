#include "text/escape.hpp"

#include <cstdint>
#include <cstdio>

#include "text/utf8.hpp"

namespace ambrel::text {
namespace {

void append_byte_escape(std::string& out, unsigned char byte) {
  char code[8];
  std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(byte));
  out += code;
}

void append_code_point_escape(std::string& out, char32_t code_point) {
  char code[16];
  std::snprintf(code, sizeof code, "\\u{%X}", static_cast<unsigned>(code_point));
  out += code;
}

// Code points that are invisible yet change what a reader sees: C1 controls, the marks,
// embeddings, overrides and isolates of bidirectional text, the line and paragraph
// separators, and the byte-order mark.
bool hides_or_reorders(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Appends the first character of `rest` (not empty), escaped; answers the bytes it took.
std::size_t append_escaped_step(std::string& out, std::string_view rest) {
  const auto byte = static_cast<unsigned char>(rest.front());
  if (byte < 0x80) {
    if (byte < 0x20 || byte == 0x7F) {
      append_byte_escape(out, byte);
    } else {
      if (byte == '\\' || byte == '"') out += '\\';
      out += rest.front();
    }
    return 1;
  }
  const Utf8Step step = decode_utf8_step(rest);
  if (!step.well_formed) {
    // One byte at a time: the next byte may begin a well-formed sequence of its own.
    append_byte_escape(out, byte);
    return 1;
  }
  if (hides_or_reorders(step.code_point)) {
    append_code_point_escape(out, step.code_point);
  } else {
    out.append(rest.substr(0, step.length));
  }
  return step.length;
}

}  // namespace

std::string escape_for_display(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(text.size() < limit ? text.size() : limit);
  std::size_t taken = 0;
  while (taken < text.size() && out.size() < limit) {
    taken += append_escaped_step(out, text.substr(taken));
  }
  if (taken < text.size()) out += "...";
  return out;
}

}  // namespace ambrel::text
