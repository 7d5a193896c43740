// Natively the tests run against the simulated hive, in memory and backed by a file.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "hive/sim/simulated_hive.hpp"
#include "temp_folder.hpp"
#include "test_hives.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::hive::testing {
namespace {

using sim::SimulatedHive;

// Each hive is fresh, so a test's own tree needs no clearing.
class InMemoryHive final : public TestHive {
 public:
  Hive& hive() override { return hive_; }
  // Nothing to erase: the tree is gone with the object.
  void erase_tree(std::string_view) override {}
  bool takes_refusal_rules() const override { return true; }
  void refuse(HiveOperation operation, const std::u16string& prefix) override {
    hive_.refuse(operation, prefix);
  }
  bool make_read_only(std::string_view key_path) override {
    // Refuses changes below the path as well but leaves reading allowed. Adding a rule needs no
    // registry access, hence the constant true.
    hive_.refuse_changes(text::utf8_to_utf16(key_path));
    return true;
  }
  bool make_unreadable(std::string_view key_path) override {
    hive_.refuse_changes(text::utf8_to_utf16(key_path));
    // refuse_changes does not cover reading, so it takes this second rule to close the key
    // entirely.
    hive_.refuse(HiveOperation::read, text::utf8_to_utf16(key_path));
    return true;
  }

 private:
  SimulatedHive hive_;
};

class FileBackedHive final : public TestHive {
 public:
  FileBackedHive() : hive_(folder_ / "hkcu.reg") {}
  Hive& hive() override { return hive_; }
  void erase_tree(std::string_view) override {}
  bool takes_refusal_rules() const override { return true; }
  void refuse(HiveOperation operation, const std::u16string& prefix) override {
    hive_.refuse(operation, prefix);
  }
  bool make_read_only(std::string_view key_path) override {
    hive_.refuse_changes(text::utf8_to_utf16(key_path));
    return true;
  }
  bool make_unreadable(std::string_view key_path) override {
    hive_.refuse_changes(text::utf8_to_utf16(key_path));
    hive_.refuse(HiveOperation::read, text::utf8_to_utf16(key_path));
    return true;
  }

 private:
  // Must stay above hive_: members are initialised in the order of declaration, and the
  // constructor builds the path of hive_ from this folder. Destruction runs the other way, so the
  // hive goes before its folder.
  test_support::TempFolder folder_{"ambrel-policy-test"};
  SimulatedHive hive_;
};

}  // namespace

const std::vector<HiveKind>& hive_kinds() {
  // Built once and kept, so the returned reference stays valid. The lambdas capture nothing and so
  // convert to the plain function pointer in HiveKind; each call makes a new hive.
  static const std::vector<HiveKind> kinds = {
      {"InMemory", [] { return std::unique_ptr<TestHive>(new InMemoryHive); }},
      {"FileBacked", [] { return std::unique_ptr<TestHive>(new FileBackedHive); }},
  };
  return kinds;
}

}  // namespace ambrel::hive::testing
