/*
 * Turns hive calls into owned keys or errors. The create and open functions ask the hive for a
 * handle and wrap it in a UniqueKey only on success, so a refused call leaves nothing to close.
 * The UTF-8 overloads convert the path and go through the UTF-16 ones. Each failure keeps the
 * hive's status as a number, which registry_status casts back.
 */
#include "hive/unique_key.hpp"

#include "text/utf16_text.hpp"

namespace ambrel::hive {
namespace {

std::string status_words(RegResult result) {
  switch (result) {
    case RegResult::success:
      return "The registry reported success.";
    case RegResult::file_not_found:
      return "The registry key or value does not exist.";
    case RegResult::access_denied:
      return "The registry denied access.";
    case RegResult::more_data:
      return "The registry value is larger than the buffer.";
  }
  // Reached by a status that none of the cases names: 87 gives "The registry answered error 87."
  return "The registry answered error " + std::to_string(static_cast<std::int32_t>(result)) + ".";
}

}  // namespace

Error registry_error(std::string what, RegResult result) {
  return Error{std::move(what), status_words(result), static_cast<std::int32_t>(result)};
}

RegResult registry_status(const Error& error) {
  if (!error.system_code) return RegResult::success;
  return static_cast<RegResult>(*error.system_code);
}

Result<UniqueKey> create_key(Hive& hive, const std::u16string& path) {
  KeyHandle handle = 0;
  const RegResult result = hive.create_key(path, handle);
  if (result != RegResult::success) return fail(registry_error("create a registry key", result));
  return UniqueKey(hive, handle);
}

Result<UniqueKey> open_key(Hive& hive, const std::u16string& path, KeyAccess access) {
  KeyHandle handle = 0;
  const RegResult result = hive.open_key(path, access, handle);
  if (result != RegResult::success) return fail(registry_error("open a registry key", result));
  return UniqueKey(hive, handle);
}

Result<UniqueKey> create_key(Hive& hive, std::string_view key_path) {
  auto key = create_key(hive, text::utf8_to_utf16(key_path));
  // Only the description is replaced, so the system code stays and registry_status still works on
  // the error.
  if (!key) key.error().what = "create key " + std::string(key_path);
  return key;
}

Result<UniqueKey> open_key(Hive& hive, std::string_view key_path, KeyAccess access) {
  auto key = open_key(hive, text::utf8_to_utf16(key_path), access);
  if (!key) key.error().what = "open key " + std::string(key_path);
  return key;
}

}  // namespace ambrel::hive
