// The real HKEY_CURRENT_USER behind the hive interface: each call is the one Win32 registry
// function it is named after, with the arguments the value helpers need.
#include <windows.h>

#include "hive/hive.hpp"
#include "hive/operation_thread.hpp"

namespace ambrel::hive {
namespace {

HKEY to_hkey(KeyHandle key) {
  return reinterpret_cast<HKEY>(key);
}

RegResult to_result(LSTATUS status) {
  return static_cast<RegResult>(status);
}

const wchar_t* wide(const std::u16string& text) {
  // Windows' wchar_t is UTF-16, the same code units as char16_t.
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The user's operation lock: a mutex in the session's own namespace, so that the window and
// ambrelctl (or two scripts) of one user never interleave a store operation.
constexpr wchar_t operation_mutex_name[] = L"Local\\CorvaneAmbrel.StoreOperation";

class Win32Hive final : public Hive {
 public:
  explicit Win32Hive(std::chrono::milliseconds wait) : wait_(wait) {}
  ~Win32Hive() override {
    while (depth_ > 0) (void)end_operation();
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  Win32Hive(const Win32Hive&) = delete;
  Win32Hive& operator=(const Win32Hive&) = delete;

  OperationStatus begin_operation() override {
    if (depth_ > 0) {
      thread_.check("begin_operation");
      ++depth_;
      return OperationStatus::done;
    }
    if (mutex_ == nullptr) mutex_ = CreateMutexW(nullptr, FALSE, operation_mutex_name);
    // Without the mutex (no rights to the name) the operation runs unguarded, as the
    // registry's own per-value locking still keeps each value whole.
    if (mutex_ != nullptr) {
      const auto wait = static_cast<DWORD>(wait_.count());
      const DWORD outcome = WaitForSingleObject(mutex_, wait);
      // An abandoned mutex belonged to a killed process: it is ours now, and this operation
      // repairs whatever that one left half done.
      if (outcome != WAIT_OBJECT_0 && outcome != WAIT_ABANDONED) return OperationStatus::busy;
      holds_mutex_ = true;
    }
    depth_ = 1;
    thread_.take();
    return OperationStatus::done;
  }

  OperationStatus end_operation() override {
    if (depth_ == 0) return OperationStatus::done;
    // ReleaseMutex fails on any thread but the one that took the mutex, leaving it held.
    thread_.check("end_operation");
    if (--depth_ > 0) return OperationStatus::done;
    thread_.release();
    if (holds_mutex_) ReleaseMutex(mutex_);
    holds_mutex_ = false;
    return OperationStatus::done;
  }

  RegResult create_key(const std::u16string& path, KeyHandle& key) override {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &opened, &disposition);
    if (status == ERROR_SUCCESS) key = reinterpret_cast<KeyHandle>(opened);
    return to_result(status);
  }

  RegResult open_key(const std::u16string& path, KeyAccess access, KeyHandle& key) override {
    const REGSAM sam = access == KeyAccess::read ? KEY_READ : KEY_SET_VALUE;
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, wide(path), 0, sam, &opened);
    if (status == ERROR_SUCCESS) key = reinterpret_cast<KeyHandle>(opened);
    return to_result(status);
  }

  RegResult set_value(KeyHandle key, const std::u16string& name, ValueType type,
                      std::span<const std::uint8_t> data) override {
    return to_result(RegSetValueExW(to_hkey(key), wide(name), 0, static_cast<DWORD>(type),
                                    data.data(), static_cast<DWORD>(data.size())));
  }

  RegResult query_value(KeyHandle key, const std::u16string& name, ValueType& type,
                        std::uint8_t* buffer, std::uint32_t& size) override {
    DWORD raw_type = REG_NONE;
    DWORD raw_size = size;
    const LSTATUS status =
        RegQueryValueExW(to_hkey(key), wide(name), nullptr, &raw_type, buffer, &raw_size);
    type = static_cast<ValueType>(raw_type);
    size = raw_size;
    return to_result(status);
  }

  RegResult delete_value(KeyHandle key, const std::u16string& name) override {
    return to_result(RegDeleteValueW(to_hkey(key), wide(name)));
  }

  RegResult close_key(KeyHandle key) override { return to_result(RegCloseKey(to_hkey(key))); }

 private:
  std::chrono::milliseconds wait_;
  HANDLE mutex_ = nullptr;
  bool holds_mutex_ = false;
  int depth_ = 0;
  OperationThread thread_;
};

}  // namespace

std::unique_ptr<Hive> open_current_user_hive(std::chrono::milliseconds wait) {
  return std::make_unique<Win32Hive>(wait);
}

}  // namespace ambrel::hive
