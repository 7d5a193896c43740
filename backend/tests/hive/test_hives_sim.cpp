// Natively the tests run against the simulated hive, in memory and backed by a file.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "hive/sim/simulated_hive.hpp"
#include "test_hives.hpp"

namespace ambrel::hive::testing {
namespace {

using sim::SimulatedHive;

// Each hive is fresh, so a test's own tree needs no clearing.
class InMemoryHive final : public TestHive {
 public:
  Hive& hive() override { return hive_; }
  void erase_tree(std::string_view) override {}
  bool takes_refusal_rules() const override { return true; }
  void refuse(HiveOperation operation, const std::u16string& prefix) override {
    hive_.refuse(operation, prefix);
  }

 private:
  SimulatedHive hive_;
};

std::filesystem::path fresh_hive_file() {
  static std::atomic<int> counter{0};
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("ambrel-policy-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir / "hkcu.reg";
}

class FileBackedHive final : public TestHive {
 public:
  FileBackedHive() : file_(fresh_hive_file()), hive_(file_) {}
  ~FileBackedHive() override {
    std::error_code ignored;
    std::filesystem::remove_all(file_.parent_path(), ignored);
  }
  Hive& hive() override { return hive_; }
  void erase_tree(std::string_view) override {}
  bool takes_refusal_rules() const override { return true; }
  void refuse(HiveOperation operation, const std::u16string& prefix) override {
    hive_.refuse(operation, prefix);
  }

 private:
  std::filesystem::path file_;
  SimulatedHive hive_;
};

}  // namespace

const std::vector<HiveKind>& hive_kinds() {
  static const std::vector<HiveKind> kinds = {
      {"InMemory", [] { return std::unique_ptr<TestHive>(new InMemoryHive); }},
      {"FileBacked", [] { return std::unique_ptr<TestHive>(new FileBackedHive); }},
  };
  return kinds;
}

}  // namespace ambrel::hive::testing
