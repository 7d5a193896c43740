/*
 * Lets the tests plant raw bytes, look for a key and build UTF-16LE data, using the Hive calls
 * directly instead of the value helpers under test.
 */
#include "test_hives.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::policy::testing {

bool plant(Hive& hive, std::string_view key_path, std::string_view value_name, ValueType type,
           const std::vector<std::uint8_t>& data) {
  KeyHandle key = 0;
  if (hive.create_key(text::utf8_to_utf16(key_path), key) != RegResult::success) return false;
  // The result is kept so that the key is closed after a refused write too.
  const bool stored =
      hive.set_value(key, text::utf8_to_utf16(value_name), type, data) == RegResult::success;
  (void)hive.close_key(key);
  return stored;
}

bool key_exists(Hive& hive, std::string_view key_path) {
  KeyHandle key = 0;
  if (hive.open_key(text::utf8_to_utf16(key_path), KeyAccess::read, key) != RegResult::success) {
    return false;
  }
  (void)hive.close_key(key);
  return true;
}

std::vector<std::uint8_t> utf16le(std::string_view ascii) {
  std::vector<std::uint8_t> bytes;
  // Right for ASCII alone, as each char becomes one unit: "1" gives {0x31, 0}.
  for (const char c : ascii) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
  return bytes;
}

}  // namespace ambrel::policy::testing
