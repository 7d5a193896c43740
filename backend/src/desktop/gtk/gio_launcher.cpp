// Hands addresses and paths to the desktop's default applications through GIO.
#include <gio/gio.h>

#include "desktop/backend.hpp"
#include "desktop/gtk/gerror.hpp"
#include "desktop/gtk/gobject_ptr.hpp"

namespace ambrel::desktop {
namespace {

Status launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return fail(gtk::take_gerror("open " + uri, error));
}

// The file: address of the absolute `path`.
Result<std::string> uri_of_path(const std::string& path) {
  if (!g_path_is_absolute(path.c_str())) return fail("open " + path, "the path is not absolute");
  GError* error = nullptr;
  gtk::GCharPtr converted(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!converted) return fail(gtk::take_gerror("open " + path, error));
  return std::string(converted.get());
}

class GioLauncher final : public Launcher {
 public:
  Status open_uri(const std::string& uri) override { return launch_uri(uri); }

  Status open_path(const std::string& path) override {
    return uri_of_path(path).and_then(launch_uri);
  }

  // File managers differ in how they select an item; opening the folder that holds it works
  // with every one of them.
  Status reveal(const std::string& path) override {
    gtk::GCharPtr folder(g_path_get_dirname(path.c_str()));
    return open_path(folder.get());
  }
};

}  // namespace

std::unique_ptr<Launcher> make_system_launcher() {
  return std::make_unique<GioLauncher>();
}

}  // namespace ambrel::desktop
