#pragma once
// An open key of a hive that closes itself: the one way the value helpers (and the tests)
// hold a key, on the real registry and on the simulated hive alike.

#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "hive/hive.hpp"

namespace ambrel::hive {

class UniqueKey {
 public:
  // No key.
  UniqueKey() = default;
  // Takes over `key`, which `hive` opened or created; `hive` must outlive it.
  UniqueKey(Hive& hive, KeyHandle key) : hive_(&hive), key_(key) {}
  ~UniqueKey() { (void)close(); }

  UniqueKey(UniqueKey&& other) noexcept
      : hive_(std::exchange(other.hive_, nullptr)), key_(std::exchange(other.key_, 0)) {}
  UniqueKey& operator=(UniqueKey&& other) noexcept {
    if (this != &other) {
      (void)close();
      hive_ = std::exchange(other.hive_, nullptr);
      key_ = std::exchange(other.key_, 0);
    }
    return *this;
  }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;

  // The handle, for the hive's value calls; valid while this holds it.
  [[nodiscard]] KeyHandle get() const { return key_; }
  [[nodiscard]] bool is_open() const { return hive_ != nullptr; }
  explicit operator bool() const { return is_open(); }

  // Closes the key now and answers what the hive said (success when nothing was held).
  RegResult close() {
    if (hive_ == nullptr) return RegResult::success;
    Hive* hive = std::exchange(hive_, nullptr);
    return hive->close_key(std::exchange(key_, 0));
  }

 private:
  Hive* hive_ = nullptr;
  KeyHandle key_ = 0;
};

// The hive's answer as an Error: `what` was being done, the system code is the registry's
// status (file_not_found for a missing key or value).
[[nodiscard]] Error registry_error(std::string what, RegResult result);

// The registry status an Error of registry_error carries; success for any other Error.
[[nodiscard]] RegResult registry_status(const Error& error);

// RegCreateKeyExW on `key_path` (UTF-8): the key, created with every missing key above it,
// or the hive's refusal.
[[nodiscard]] Result<UniqueKey> create_key(Hive& hive, std::string_view key_path);

// RegOpenKeyExW on `key_path` (UTF-8): the key, or the hive's refusal (file_not_found when
// it is missing).
[[nodiscard]] Result<UniqueKey> open_key(Hive& hive, std::string_view key_path, KeyAccess access);

// The same two, for a path that is UTF-16 already.
[[nodiscard]] Result<UniqueKey> create_key(Hive& hive, const std::u16string& path);
[[nodiscard]] Result<UniqueKey> open_key(Hive& hive, const std::u16string& path, KeyAccess access);

}  // namespace ambrel::hive
