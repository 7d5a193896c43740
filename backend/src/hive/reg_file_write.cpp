// Writing the .reg form of a hive.
#include <string_view>
#include <utility>

#include "hive/reg_encoding.hpp"
#include "hive/reg_file.hpp"
#include "text/byte_order.hpp"

namespace ambrel::hive {
namespace {

constexpr std::u16string_view end_of_line = u"\r\n";
// regedit and Wine's reg.exe break a hex line once it reaches this many characters.
constexpr std::size_t hex_line_limit = 77;
constexpr char16_t hex_digits[] = u"0123456789abcdef";

std::u16string hex_number(std::uint32_t number, int min_digits) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), hex_digits[number & 0xF]);
    number >>= 4;
  } while (number != 0);
  if (digits.size() < static_cast<std::size_t>(min_digits)) {
    digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), u'0');
  }
  return digits;
}

// Backslash, quote, CR and LF escaped the way Wine's reg.exe writes and reads them.
std::u16string escaped(std::u16string_view text) {
  std::u16string out;
  for (const char16_t unit : text) {
    switch (unit) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\n':
        out += u"\\n";
        break;
      default:
        out += unit;
    }
  }
  return out;
}

bool has_unpaired_surrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
    if (unit < 0xD800 || unit > 0xDBFF) continue;
    if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
    ++i;
  }
  return false;
}

// The text of a REG_SZ that the quoted form can hold exactly: one NUL at its end and none
// inside. Line breaks are left to the hex form, which every reader takes the same way.
std::optional<std::u16string> quotable_text(const HiveValue& value) {
  if (value.type != ValueType::sz || value.data.size() < 2 || value.data.size() % 2 != 0) {
    return std::nullopt;
  }
  std::u16string text = utf16le_text(value.data);
  if (text.back() != u'\0') return std::nullopt;
  text.pop_back();
  if (text.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string::npos) {
    return std::nullopt;
  }
  if (has_unpaired_surrogate(text)) return std::nullopt;
  return text;
}

std::u16string hex_type_prefix(ValueType type) {
  if (type == ValueType::binary) return u"hex:";
  return u"hex(" + hex_number(static_cast<std::uint32_t>(type), 1) + u"):";
}

// Bytes as comma-separated pairs; the line is continued once it grows past the limit.
void append_hex_bytes(std::u16string& out, std::size_t line_length,
                      const std::vector<std::uint8_t>& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    out += hex_number(data[i], 2);
    if (i + 1 == data.size()) break;
    out += u',';
    line_length += 3;
    if (line_length >= hex_line_limit) {
      out += u"\\\r\n  ";
      line_length = 2;
    }
  }
}

// "name"= or, for the default value, @=.
std::u16string value_head(const std::u16string& name) {
  return name.empty() ? u"@=" : u"\"" + escaped(name) + u"\"=";
}

void append_value(std::u16string& out, const HiveValue& value) {
  const std::u16string head = value_head(value.name);
  out += head;
  if (value.type == ValueType::dword && value.data.size() == 4) {
    const std::span<const std::uint8_t, 4> bytes(value.data.data(), 4);
    out += u"dword:" + hex_number(text::read_dword_le(bytes), 8);
  } else if (auto text = quotable_text(value)) {
    out += u"\"" + escaped(*text) + u"\"";
  } else {
    const auto prefix = hex_type_prefix(value.type);
    out += prefix;
    append_hex_bytes(out, head.size() + prefix.size(), value.data);
  }
  out += end_of_line;
}

// The text of a file, written line by line: the header, then keys, each after a blank line,
// and their values; a blank line ends it.
class RegText {
 public:
  RegText() : out_(u"Windows Registry Editor Version 5.00") { out_ += end_of_line; }

  void key(std::u16string_view full_name, bool deletion) {
    out_ += end_of_line;
    out_ += deletion ? u"[-" : u"[";
    out_ += full_name;
    out_ += u"]";
    out_ += end_of_line;
  }

  void value(const HiveValue& value) { append_value(out_, value); }

  void value_deletion(const std::u16string& name) {
    out_ += value_head(name) + u"-";
    out_ += end_of_line;
  }

  std::u16string finish() && {
    out_ += end_of_line;
    return std::move(out_);
  }

 private:
  std::u16string out_;
};

void write_key(RegText& text, const HiveKey& key, const std::u16string& full_name, bool is_root) {
  // The root is written only to hold values; every other key is written, empty or not.
  if (!is_root || !key.values.empty()) {
    text.key(full_name, false);
    for (const auto& value : key.values) text.value(value);
  }
  for (const auto& subkey : key.subkeys) {
    write_key(text, subkey, full_name + u"\\" + subkey.name, false);
  }
}

std::u16string full_key_name(const KeyPath& path) {
  std::u16string name = u"HKEY_CURRENT_USER";
  for (const auto& key : path) name += u"\\" + key;
  return name;
}

}  // namespace

std::u16string format_reg_value(const HiveValue& value) {
  std::u16string line;
  append_value(line, value);
  line.resize(line.size() - end_of_line.size());
  return line;
}

std::u16string format_reg_statements(const std::vector<RegStatement>& statements) {
  RegText text;
  for (const RegStatement& statement : statements) {
    switch (statement.kind) {
      case RegStatement::Kind::key:
      case RegStatement::Kind::key_deletion:
        text.key(full_key_name(statement.key), statement.kind == RegStatement::Kind::key_deletion);
        break;
      case RegStatement::Kind::value:
        text.value(statement.value);
        break;
      case RegStatement::Kind::value_deletion:
        text.value_deletion(statement.value.name);
        break;
    }
  }
  return std::move(text).finish();
}

std::u16string format_reg_text(const HiveTree& hive) {
  RegText text;
  write_key(text, hive.root(), u"HKEY_CURRENT_USER", true);
  return std::move(text).finish();
}

std::vector<std::uint8_t> write_reg_file(const HiveTree& hive) {
  return encode_reg_text(format_reg_text(hive));
}

}  // namespace ambrel::hive
