#pragma once
// The six registry calls that the policy store needs, as one small interface over the
// current user's hive. The real registry (hive_win32.cpp) and the simulated hive
// (sim/simulated_hive.cpp) both implement it, so the value helpers are written once and one
// test suite runs against both.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ambrel::hive {

// Result codes, with the numbers the Win32 registry functions return.
enum class RegResult : std::int32_t {
  success = 0,         // ERROR_SUCCESS
  file_not_found = 2,  // ERROR_FILE_NOT_FOUND
  access_denied = 5,   // ERROR_ACCESS_DENIED
  more_data = 234,     // ERROR_MORE_DATA
};

// Value types, with the registry's numbers. Data of any type is kept byte for byte.
enum class ValueType : std::uint32_t {
  none = 0,
  sz = 1,
  expand_sz = 2,
  binary = 3,
  dword = 4,
  dword_big_endian = 5,
  link = 6,
  multi_sz = 7,
  resource_list = 8,
  full_resource_descriptor = 9,
  resource_requirements_list = 10,
  qword = 11,
};

// What an opened key may be used for (KEY_READ or KEY_SET_VALUE; a created key has
// KEY_ALL_ACCESS).
enum class KeyAccess { read, set_value };

// An open key of the hive. Opaque; valid until passed to close_key.
using KeyHandle = std::uintptr_t;

// How long a store operation waits for another process's operation before giving up.
inline constexpr std::chrono::milliseconds operation_wait{5000};
// The window's commands run on its one thread, which handles no message meanwhile: they wait
// less, so that a script holding the store leaves the window busy for a moment, not frozen,
// and the page says the store is busy instead.
inline constexpr std::chrono::milliseconds window_operation_wait{500};

// How a store operation on a hive went, apart from its own result.
enum class OperationStatus {
  done,       // began, or ended with every change in place
  busy,       // another process's operation held the hive for the whole wait
  not_saved,  // the operation's changes could not be stored; the hive holds what it held
};

// What went wrong with a hive as a whole (its file, its lock) rather than with one value.
struct HiveFault {
  // True when the hive could not be read at all; false when it was read but a change could
  // not be stored.
  bool unreadable = false;
  // Plain English, naming the file and the system's reason ("... No space left on device").
  std::string text;
};

// The current user's hive. Paths are relative to HKEY_CURRENT_USER, key names separated by
// backslashes; paths and names match without regard to case. Every call behaves like the
// Win32 function it is named after.
//
// Threads: a hive is used by one thread at a time, and the thread that begins an operation
// ends it (the Win32 hive's operation lock is a mutex, which only the thread that took it can
// release). Another thread may use the hive once the operation has ended. Both hives check
// the rule on every begin_operation inside an operation, end_operation and
// abandon_operation, and stop the program when it is broken (hive/operation_thread.hpp).
class Hive {
 public:
  virtual ~Hive() = default;

  // RegCreateKeyExW(HKCU, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
  // &key, &disposition): opens the key, creating it and every missing key above it.
  [[nodiscard]] virtual RegResult create_key(const std::u16string& path, KeyHandle& key) = 0;

  // RegOpenKeyExW(HKCU, path, 0, access, &key): file_not_found when the key is missing.
  [[nodiscard]] virtual RegResult open_key(const std::u16string& path, KeyAccess access,
                                           KeyHandle& key) = 0;

  // RegSetValueExW(key, name, 0, type, data, size): replaces a value of the same name,
  // whatever its former type.
  [[nodiscard]] virtual RegResult set_value(KeyHandle key, const std::u16string& name,
                                            ValueType type, std::span<const std::uint8_t> data) = 0;

  // RegQueryValueExW(key, name, nullptr, &type, buffer, &size). On entry `size` is the
  // buffer's capacity. On success `type` and `size` tell what was copied. When the buffer
  // is too small the answer is more_data, `size` is the full size, the buffer is untouched.
  [[nodiscard]] virtual RegResult query_value(KeyHandle key, const std::u16string& name,
                                              ValueType& type, std::uint8_t* buffer,
                                              std::uint32_t& size) = 0;

  // RegDeleteValueW(key, name): file_not_found when there is no such value.
  [[nodiscard]] virtual RegResult delete_value(KeyHandle key, const std::u16string& name) = 0;

  // RegCloseKey(key).
  virtual RegResult close_key(KeyHandle key) = 0;

  // One store operation at a time for the whole user, across processes: begin_operation
  // takes the user's operation lock, waiting a few seconds at most (busy when that was not
  // enough; nothing may then be called), and end_operation releases it. Calls between them
  // form one operation, which a hive may apply as one transaction. They nest: only the
  // outermost pair locks and ends the transaction. A hive with nothing to share takes no
  // lock.
  [[nodiscard]] virtual OperationStatus begin_operation() { return OperationStatus::done; }
  [[nodiscard]] virtual OperationStatus end_operation() { return OperationStatus::done; }
  // Ends an operation that failed or threw halfway: a hive that applies an operation as one
  // transaction drops its changes (an abandoned inner operation drops the whole
  // transaction); one that cannot (the real registry) keeps what was written so far.
  [[nodiscard]] virtual OperationStatus abandon_operation() { return end_operation(); }

  // Why the last operation failed as a whole, when the hive itself (not one value) was at
  // fault; absent otherwise, and always for a hive without a file of its own.
  [[nodiscard]] virtual std::optional<HiveFault> fault() const { return std::nullopt; }
};

// The hive the program works on: the real HKEY_CURRENT_USER on Windows, elsewhere the
// simulated hive in its default file, whose operations wait `wait` at most for another
// process's. Never null.
[[nodiscard]] std::unique_ptr<Hive> open_current_user_hive(
    std::chrono::milliseconds wait = operation_wait);

}  // namespace ambrel::hive
