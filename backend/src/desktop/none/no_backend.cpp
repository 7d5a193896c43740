// The shell of a build without a web view: the application cannot be built, and says so.
#include "desktop/backend.hpp"

namespace ambrel::desktop {
namespace {

class NoLauncher final : public Launcher {
 public:
  Status open_uri(const std::string&) override { return unavailable(); }
  Status open_path(const std::string&) override { return unavailable(); }
  Status reveal(const std::string&) override { return unavailable(); }

 private:
  static Status unavailable() {
    return fail("hand over to the system", "no launcher is available in this build");
  }
};

}  // namespace

Result<std::unique_ptr<BackendApp>> create_backend_app(config::AppConfig, InvokeRouter) noexcept {
  return fail("open the window", "no web view backend is available in this build");
}

// Without a web view there is no channel, so the page gets no bridge object.
std::string backend_post_snippet() {
  return "null";
}

std::unique_ptr<Launcher> make_system_launcher() {
  return std::make_unique<NoLauncher>();
}

}  // namespace ambrel::desktop
