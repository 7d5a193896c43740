// On Windows the tests run against the real HKEY_CURRENT_USER.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "test_hives.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::hive::testing {
namespace {

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Read for everyone, full control for SYSTEM alone, nothing inherited from above: what a user
// who is not elevated meets on Software\Policies.
constexpr wchar_t read_only_security[] = L"D:P(A;OICI;KR;;;WD)(A;OICI;KA;;;SY)";
// An empty DACL, nothing inherited: no right for anyone but the owner's own WRITE_DAC.
constexpr wchar_t no_access_security[] = L"D:P";

// Sets the key's DACL: `sddl`'s, or none at all (every right to everyone) for nullptr. Its
// owner may always do so (WRITE_DAC), whatever the DACL says.
bool set_dacl(const std::u16string& path, const wchar_t* sddl) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path), 0, WRITE_DAC, &key) != ERROR_SUCCESS) {
    return false;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_DESCRIPTOR open{};
  if (sddl != nullptr) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
      RegCloseKey(key);
      return false;
    }
  } else {
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    descriptor = &open;
  }
  const LONG result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
  if (sddl != nullptr) LocalFree(descriptor);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

class RealRegistry final : public TestHive {
 public:
  RealRegistry() : hive_(open_current_user_hive()) {}
  Hive& hive() override { return *hive_; }
  void erase_tree(std::string_view path) override {
    const std::u16string wide_path = text::utf8_to_utf16(path);
    (void)RegDeleteTreeW(HKEY_CURRENT_USER, wide(wide_path));
    (void)RegDeleteKeyW(HKEY_CURRENT_USER, wide(wide_path));
  }
  bool make_read_only(std::string_view key_path) override {
    return restrict(key_path, read_only_security);
  }
  bool make_unreadable(std::string_view key_path) override {
    return restrict(key_path, no_access_security);
  }
  void make_writable(std::string_view key_path) override {
    (void)set_dacl(text::utf8_to_utf16(key_path), nullptr);
  }

 private:
  // Gives the key (created when missing) the security `sddl`.
  static bool restrict(std::string_view key_path, const wchar_t* sddl) {
    const std::u16string path = text::utf8_to_utf16(key_path);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return set_dacl(path, sddl);
  }

  std::unique_ptr<Hive> hive_;
};

}  // namespace

const std::vector<HiveKind>& hive_kinds() {
  static const std::vector<HiveKind> kinds = {
      {"Win32Registry", [] { return std::unique_ptr<TestHive>(new RealRegistry); }},
  };
  return kinds;
}

}  // namespace ambrel::hive::testing
