#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace ambrel::test_support {

class TempFolder {
 public:
  // A new, empty folder under the system's temporary folder, its name starting with `prefix`.
  explicit TempFolder(const std::string& prefix = "ambrel-test") {
    std::random_device entropy;
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      auto candidate = base / (prefix + "-" + std::to_string(entropy()));
      if (std::filesystem::create_directory(candidate, error)) path_ = std::move(candidate);
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder; empty when none could be made.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // A path in the folder.
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ambrel::test_support
