// Hands addresses and paths to the desktop's default applications through GIO.
#include <gio/gio.h>

#include "desktop/backend.hpp"
#include "desktop/gtk/gobject_ptr.hpp"

namespace ambrel::desktop {
namespace {

std::optional<std::string> take_error(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

std::optional<std::string> launch_uri(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return std::nullopt;
  return take_error(error);
}

std::optional<std::string> uri_of_path(const std::string& path, std::string& uri) {
  if (!g_path_is_absolute(path.c_str())) return std::string("the path is not absolute");
  GError* error = nullptr;
  gtk::GCharPtr converted(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!converted) return take_error(error);
  uri = converted.get();
  return std::nullopt;
}

class GioLauncher final : public Launcher {
 public:
  std::optional<std::string> open_uri(const std::string& uri) override {
    return launch_uri(uri.c_str());
  }

  std::optional<std::string> open_path(const std::string& path) override {
    std::string uri;
    if (auto failure = uri_of_path(path, uri)) return failure;
    return launch_uri(uri.c_str());
  }

  // File managers differ in how they select an item; opening the folder that holds it works
  // with every one of them.
  std::optional<std::string> reveal(const std::string& path) override {
    gtk::GCharPtr folder(g_path_get_dirname(path.c_str()));
    return open_path(folder.get());
  }
};

}  // namespace

std::unique_ptr<Launcher> make_system_launcher() {
  return std::make_unique<GioLauncher>();
}

}  // namespace ambrel::desktop
