// Reading a .reg file into a hive.
#include <algorithm>
#include <string_view>

#include "hive/reg_encoding.hpp"
#include "hive/reg_file.hpp"
#include "text/ascii.hpp"
#include "text/byte_order.hpp"
#include "text/utf8.hpp"

namespace ambrel::hive {
namespace {

using Text = std::u16string_view;

bool is_blank(char16_t unit) {
  return unit == u' ' || unit == u'\t';
}

Text trim_left(Text text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

Text trim_right(Text text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Nothing but blanks, or a comment.
bool nothing_left(Text text) {
  text = trim_left(text);
  return text.empty() || text.front() == u';';
}

bool starts_with_ignoring_case(Text text, Text prefix) {
  return text.size() >= prefix.size() && same_name(text.substr(0, prefix.size()), prefix);
}

// A hex number of 1 to `max_digits` digits making up the whole of `text`.
std::optional<std::uint32_t> hex_number(Text text, std::size_t max_digits) {
  // Callers allow at most 8 digits, which is what 32 bits hold; with more, the shifts below would
  // push the first digits out.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  std::uint32_t number = 0;
  for (const char16_t unit : text) {
    const int digit = text::hex_digit_value(unit);
    if (digit < 0) return std::nullopt;
    number = number << 4 | static_cast<std::uint32_t>(digit);
  }
  return number;
}

// CR, LF and CR LF each end one line, so "a\r\n\r\nb" gives "a", "" and "b". An empty text still
// gives one empty line. The lines are views into `text`, which must outlive them.
std::vector<Text> split_lines(Text text) {
  std::vector<Text> lines;
  while (true) {
    const auto end = text.find_first_of(u"\r\n");
    // The line break that ends the last line starts no line of its own.
    if (end == Text::npos && text.empty() && !lines.empty()) return lines;
    lines.push_back(text.substr(0, end));
    if (end == Text::npos) return lines;
    const bool crlf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
}

// Reads a quoted text starting at its opening quote; `text` is left after the closing one.
std::optional<std::u16string> read_quoted(Text& text) {
  std::u16string out;
  // Starts at 1 to step over the opening quote. `text` is shortened only on success, so a failed
  // read leaves it as it was.
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u'"') {
      text.remove_prefix(i + 1);
      return out;
    }
    if (unit != u'\\') {
      out += unit;
      continue;
    }
    // A backslash as the last character has nothing to escape: quoted texts do not run on to the
    // next line.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case u'\\':
        out += u'\\';
        break;
      case u'"':
        out += u'"';
        break;
      case u'n':
        out += u'\n';
        break;
      case u'r':
        out += u'\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// Comma-separated hex bytes, one or two digits each; a trailing comma is allowed.
std::optional<std::vector<std::uint8_t>> hex_bytes(Text list) {
  std::vector<std::uint8_t> bytes;
  list = trim_right(trim_left(list));
  // An empty list is valid and gives no bytes, so "hex:" alone is a value without data. "01,02,"
  // ends here after the last comma, while "01,,02" fails on its empty item.
  while (!list.empty()) {
    const auto comma = list.find(u',');
    const auto number = hex_number(trim_right(trim_left(list.substr(0, comma))), 2);
    if (!number) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*number));
    if (comma == Text::npos) break;
    list = trim_left(list.substr(comma + 1));
  }
  return bytes;
}

// Reads the lines in one pass, applying each statement to `hive_` as it comes, so later lines act
// on what earlier ones built. A method that fails records the reason in `problem_` through fail(),
// and run() adds the line number. The text given to the constructor must outlive the parser,
// because `lines_` points into it.
class RegParser {
 public:
  explicit RegParser(Text text, std::vector<RegStatement>* statements = nullptr)
      : lines_(split_lines(text)), statements_(statements) {}

  // Call it once: it moves the hive out, and the line counter is not set back.
  Result<HiveTree> run() {
    if (!read_header()) return failure();
    for (; line_ < lines_.size(); ++line_) {
      if (!read_line()) return failure();
    }
    return std::move(hive_);
  }

 private:
  // Names the line the counter stands on. For a hex value spread over several lines that is the
  // last line read, not the one the value starts on.
  tl::unexpected<Error> failure() const {
    // The qualified name is needed because the member fail() below hides the namespace's function.
    return ambrel::fail("read the registry file", "Line " + std::to_string(line_ + 1) +
                                                      " of the registry file: " + problem_ + ".");
  }

  // Answers false so that bool methods can return its result directly; methods answering an
  // optional call it and then return nullopt.
  bool fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

  bool read_header() {
    while (line_ < lines_.size() && trim_left(lines_[line_]).empty()) ++line_;
    // Only trailing blanks are forgiven: an indented header, or one in other letter case, is
    // refused.
    const Text header = line_ < lines_.size() ? trim_right(lines_[line_]) : Text{};
    if (header == u"REGEDIT4") narrow_hex_texts_ = true;
    if (header != u"Windows Registry Editor Version 5.00" && !narrow_hex_texts_) {
      if (line_ == lines_.size()) line_ = 0;  // nothing but blank lines
      return fail("expected the header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
    }
    ++line_;
    return true;
  }

  bool read_line() {
    // Kept apart from `line_`, which moves on while a continued hex value is read; statements
    // report the line they start on.
    statement_line_ = line_ + 1;
    const Text line = trim_left(lines_[line_]);
    if (line.empty() || line.front() == u';' || line.front() == u'#') return true;
    if (line.front() == u'[') return read_key(line);
    if (line.front() == u'"' || line.front() == u'@') return read_value(line);
    return fail("this line is neither a key, a value nor a comment");
  }

  bool read_key(Text line) {
    // Searching from the end lets a key name contain ']' itself: "[HKCU\a]b]" names the key "a]b".
    const auto close = line.rfind(u']');
    if (close == Text::npos || !nothing_left(line.substr(close + 1))) {
      return fail("a key name must be closed by ']'");
    }
    Text name = line.substr(1, close - 1);
    const bool deletion = !name.empty() && name.front() == u'-';
    if (deletion) name.remove_prefix(1);
    const auto path = key_path(name);
    if (!path) return false;
    if (deletion) {
      if (path->empty()) return fail("HKEY_CURRENT_USER itself cannot be deleted");
      note(RegStatement::Kind::key_deletion, *path, {});
      deleted_key_ = *path;
      hive_.delete_key(*path);
      // With no current key, later value lines cannot reach the deleted one. They go to skip_value
      // until the next "[...]" key line, and are noted under `deleted_key_`.
      current_.reset();
      skipping_deleted_key_ = true;
      return true;
    }
    note(RegStatement::Kind::key, *path, {});
    hive_.create_key(*path);
    current_ = *path;
    skipping_deleted_key_ = false;
    return true;
  }

  std::optional<KeyPath> key_path(Text name) {
    const auto separator = name.find(u'\\');
    const Text root = name.substr(0, separator);
    if (!same_name(root, u"HKEY_CURRENT_USER") && !same_name(root, u"HKCU")) {
      fail("only keys under HKEY_CURRENT_USER can be read");
      return std::nullopt;
    }
    // The root alone is an empty path, which read_key accepts for a key line but refuses for a
    // deletion.
    if (separator == Text::npos) return KeyPath{};
    const Text below = name.substr(separator + 1);
    const std::string too_deep = "a key path is nested deeper than " +
                                 std::to_string(max_key_depth) +
                                 " levels, more than the registry allows";
    // Counted before the path is split, so that a path of a million levels costs no more
    // than reading it.
    if (static_cast<std::size_t>(std::ranges::count(below, u'\\')) > max_key_depth) {
      fail(too_deep);
      return std::nullopt;
    }
    auto path = split_key_path(below);
    if (!path || path->empty()) {
      fail("a key path has an empty key name in it");
      return std::nullopt;
    }
    // Still needed after the count above: a path with exactly max_key_depth backslashes passes
    // that check but has one name more than the limit.
    if (path->size() > max_key_depth) {
      fail(too_deep);
      return std::nullopt;
    }
    if (!within_registry_limits(*path)) {
      fail("a key name is longer than " + std::to_string(max_key_name_length) +
           " characters, more than the registry allows");
      return std::nullopt;
    }
    return path;
  }

  bool read_value(Text line) {
    std::u16string name;
    // "@" leaves the name empty, as does a quoted "", so both mean the default value.
    if (line.front() == u'@') {
      line.remove_prefix(1);
    } else if (auto quoted = read_quoted(line)) {
      name = std::move(*quoted);
    } else {
      return fail("a value name is not a properly quoted text");
    }
    if (name.size() > max_value_name_length) {
      return fail("a value name is longer than " + std::to_string(max_value_name_length) +
                  " characters, more than the registry allows");
    }
    line = trim_left(line);
    if (line.empty() || line.front() != u'=') return fail("expected '=' after the value name");
    line = trim_left(line.substr(1));
    // Must come before the check for a current key: a deletion clears `current_`, so values under
    // a deleted key would otherwise fail as coming before any key.
    if (skipping_deleted_key_) return skip_value(name, line);
    if (!current_) return fail("a value comes before any key");
    return read_data(name, line);
  }

  // Values under a deleted key are ignored (as regedit does), but must still be well formed.
  bool skip_value(const std::u16string& name, Text data) {
    // The value is read into a throwaway key, so it gets the full syntax checks and is noted as a
    // statement while the hive stays unchanged.
    HiveKey ignored;
    return read_data_into(ignored, name, data) && note_value(deleted_key_, ignored, name);
  }

  bool read_data(const std::u16string& name, Text data) {
    // The key is there to be found: its key line created it, and any deletion since then, even of
    // a parent, would have cleared `current_`.
    HiveKey* key = hive_.find_key(*current_);
    if (!read_data_into(*key, name, data)) return false;
    return note_value(*current_, *key, name);
  }

  void note(RegStatement::Kind kind, const KeyPath& key, HiveValue value) {
    if (statements_ != nullptr) {
      statements_->push_back({kind, statement_line_, key, std::move(value)});
    }
  }

  // Notes the value line just read into `key`: the value as it now stands, or its deletion.
  bool note_value(const KeyPath& path, const HiveKey& key, const std::u16string& name) {
    if (statements_ == nullptr) return true;
    // Every data form except "-" stores a value under this name, so finding none means the line
    // was a deletion. It is noted even if the value never existed.
    if (const HiveValue* value = key.find_value(name)) {
      note(RegStatement::Kind::value, path, *value);
    } else {
      note(RegStatement::Kind::value_deletion, path, HiveValue{name, ValueType::none, {}});
    }
    return true;
  }

  bool read_data_into(HiveKey& key, const std::u16string& name, Text data) {
    if (!data.empty() && data.front() == u'-') {
      if (!nothing_left(data.substr(1))) return fail("unexpected text after '-'");
      key.delete_value(name);
      return true;
    }
    if (!data.empty() && data.front() == u'"') return read_text_data(key, name, data);
    if (starts_with_ignoring_case(data, u"dword:"))
      return read_dword_data(key, name, data.substr(6));
    // Matches only "hex", leaving read_hex_data to tell "hex:" from "hex(N):".
    if (starts_with_ignoring_case(data, u"hex")) return read_hex_data(key, name, data.substr(3));
    return fail("the value's data is neither a quoted text, dword:, hex: nor hex(type):");
  }

  bool read_text_data(HiveKey& key, const std::u16string& name, Text data) {
    // read_quoted moves `data` past the closing quote, so the check below sees just what follows
    // the text.
    auto text = read_quoted(data);
    if (!text || !nothing_left(data)) return fail("a text value is not a properly quoted text");
    auto bytes = utf16le_bytes(*text);
    // The file leaves out the UTF-16 NUL that ends a REG_SZ, so it is added: "A" is stored as 41
    // 00 00 00.
    bytes.insert(bytes.end(), {0, 0});
    key.set_value(name, ValueType::sz, std::move(bytes));
    return true;
  }

  bool read_dword_data(HiveKey& key, const std::u16string& name, Text data) {
    // A comment may follow the number. Without one, `end` is npos and substr takes the whole rest.
    const auto end = data.find(u';');
    const auto number = hex_number(trim_right(data.substr(0, end)), 8);
    if (!number) return fail("dword: needs a hex number of one to eight digits");
    // The digits are written highest first but stored lowest byte first: dword:0000001f becomes 1f
    // 00 00 00.
    const auto bytes = text::dword_le_bytes(*number);
    key.set_value(name, ValueType::dword, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return true;
  }

  bool read_hex_data(HiveKey& key, const std::u16string& name, Text data) {
    auto type = ValueType::binary;
    if (!data.empty() && data.front() == u'(') {
      const auto close = data.find(u')');
      const auto number =
          close == Text::npos ? std::nullopt : hex_number(data.substr(1, close - 1), 8);
      if (!number) return fail("hex( must hold a type number of one to eight hex digits");
      // The type number is hexadecimal, so hex(10) is type 16. Numbers without a named ValueType
      // are kept as they are.
      type = static_cast<ValueType>(*number);
      data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != u':') return fail("expected ':' after hex");
    // This may move `line_` forward; run() then continues after the last line the value used.
    const auto list = continued_hex_list(data.substr(1));
    if (!list) return false;
    auto bytes = hex_bytes(*list);
    if (!bytes) return fail("hex data must be two-digit hex bytes separated by commas");
    if (!widen_narrow_text(type, *bytes)) return fail("a REGEDIT4 text is not valid UTF-8");
    key.set_value(name, type, std::move(*bytes));
    return true;
  }

  // The hex list with its continuation lines joined; the line counter ends on its last line.
  std::optional<std::u16string> continued_hex_list(Text first) {
    std::u16string list;
    Text part = first;
    while (true) {
      part = trim_right(part.substr(0, part.find(u';')));
      if (part.empty() || part.back() != u'\\') {
        list += part;
        return list;
      }
      part.remove_suffix(1);
      list += part;
      if (++line_ == lines_.size()) {
        // Steps back to the last real line, so that the error names a line the file has.
        --line_;
        fail("the file ends in the middle of a hex value");
        return std::nullopt;
      }
      // Dropping the indentation joins "01,\" and "  02" into "01,02".
      part = trim_left(lines_[line_]);
    }
  }

  // REGEDIT4 files hold the texts of hex(1), hex(2) and hex(7) as 8-bit text; the hive keeps
  // every text as UTF-16.
  bool widen_narrow_text(ValueType type, std::vector<std::uint8_t>& bytes) const {
    const bool text_type =
        type == ValueType::sz || type == ValueType::expand_sz || type == ValueType::multi_sz;
    // Version 5.00 files already give these texts as UTF-16 bytes, and other types are plain bytes
    // in both formats; widening either would corrupt the data.
    if (!narrow_hex_texts_ || !text_type) return true;
    const auto wide = text::utf8_to_utf16_strict(text::as_text(bytes));
    if (!wide) return false;
    // Each character grows to its UTF-16 form, the closing NUL included: 41 00 becomes 41 00 00
    // 00.
    bytes = utf16le_bytes(*wide);
    return true;
  }

  std::vector<Text> lines_;
  std::vector<RegStatement>* statements_ = nullptr;
  // Counts from 0, unlike `statement_line_`, which counts from 1 as RegStatement does.
  std::size_t line_ = 0;
  std::size_t statement_line_ = 0;
  KeyPath deleted_key_;
  std::string problem_;
  HiveTree hive_;
  // Empty before the first key line and after a key deletion.
  std::optional<KeyPath> current_;
  bool skipping_deleted_key_ = false;
  bool narrow_hex_texts_ = false;
};

}  // namespace

Result<HiveTree> parse_reg_file(std::span<const std::uint8_t> bytes) {
  const auto text = decode_reg_bytes(bytes);
  // A decoding error is passed on unchanged and names no line, as there are no lines yet.
  if (!text) return fail(text.error());
  return RegParser(*text).run();
}

Result<std::vector<RegStatement>> read_reg_statements(std::span<const std::uint8_t> bytes) {
  const auto text = decode_reg_bytes(bytes);
  if (!text) return fail(text.error());
  std::vector<RegStatement> statements;
  // The hive is built here too and then dropped, since applying the lines is what finds their
  // errors. On failure the statements gathered so far are dropped as well.
  if (auto read = RegParser(*text, &statements).run(); !read) return fail(read.error());
  return statements;
}

}  // namespace ambrel::hive
