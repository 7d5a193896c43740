/*
 * Helpers built on the key wrapper and the hive's own calls, so they serve every hive kind alike.
 */
#include "hive/unique_key.hpp"
#include "test_hives.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::hive::testing {

bool plant(Hive& hive, std::string_view key_path, std::string_view value_name, ValueType type,
           const std::vector<std::uint8_t>& data) {
  const auto key = create_key(hive, key_path);
  return key && hive.set_value(key->get(), text::utf8_to_utf16(value_name), type, data) ==
                    RegResult::success;
}

bool key_exists(Hive& hive, std::string_view key_path) {
  return open_key(hive, key_path, KeyAccess::read).has_value();
}

std::vector<std::uint8_t> utf16le(std::string_view ascii) {
  std::vector<std::uint8_t> bytes;
  // Each character gives its own byte and a zero byte: "A" becomes 0x41 0x00. This holds for ASCII
  // only.
  for (const char c : ascii) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
  return bytes;
}

}  // namespace ambrel::hive::testing
