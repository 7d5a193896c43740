// On Windows the tests run against the real HKEY_CURRENT_USER.
#include <windows.h>

#include "test_hives.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::hive::testing {
namespace {

class RealRegistry final : public TestHive {
 public:
  RealRegistry() : hive_(open_current_user_hive()) {}
  Hive& hive() override { return *hive_; }
  void erase_tree(std::string_view path) override {
    // The copy has to live through both calls, since each gets a pointer to its characters. The
    // cast fits because wchar_t has 16 bits on Windows. Both results are dropped, so a missing key
    // is no failure here.
    const std::u16string wide = text::utf8_to_utf16(path);
    (void)RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wide.c_str()));
    (void)RegDeleteKeyW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wide.c_str()));
  }

 private:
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
