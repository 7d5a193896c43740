#pragma once
// Small stand-ins for the window and the system launcher, recording what reached them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/launcher.hpp"
#include "desktop/window_host.hpp"

namespace ambrel::desktop::testing {

class FakeWindow final : public WindowHost {
 public:
  std::string label() const override { return label_; }
  std::string title() const override { return title_; }
  void set_title(const std::string& title) override { title_ = title; }
  double scale_factor() const override { return 1.5; }
  PixelSize inner_size() const override { return {570, 870}; }
  void set_inner_size(PixelSize size) override { resized_to = size; }
  void close() override { closed = true; }

  std::string label_ = "main";
  std::string title_ = "Corvane Ambrel";
  std::optional<PixelSize> resized_to;
  bool closed = false;
};

// Records each hand-over and answers with `failure` as the system's text, or success.
class FakeLauncher final : public Launcher {
 public:
  Status open_uri(const std::string& uri) override { return answer(uri); }
  Status open_path(const std::string& path) override { return answer("path:" + path); }
  Status reveal(const std::string& path) override { return answer("reveal:" + path); }

  std::vector<std::string> opened;
  std::optional<std::string> failure;

 private:
  Status answer(std::string handed_over) {
    opened.push_back(std::move(handed_over));
    if (failure) return fail("hand over to the system", *failure);
    return {};
  }
};

}  // namespace ambrel::desktop::testing
