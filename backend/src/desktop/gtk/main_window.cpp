// The application window: a GTK toplevel holding the web view, made from the window settings.
#include "config/window_icon.hpp"
#include "desktop/gtk/gobject_ptr.hpp"
#include "desktop/gtk/gtk_parts.hpp"

namespace ambrel::desktop::gtk {
namespace {

GdkPixbuf* icon_pixbuf(const std::vector<std::uint8_t>& rgba) {
  constexpr int side = static_cast<int>(config::window_icon_side);
  if (rgba.size() != static_cast<std::size_t>(side * side * 4)) return nullptr;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

void apply_flags(GtkWindow* window, const config::settings::WindowSettings& s) {
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_deletable(window, s.closable);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  gtk_window_set_keep_above(window, s.always_on_top);
  gtk_window_set_keep_below(window, s.always_on_bottom);
  gtk_window_set_accept_focus(window, s.focusable);
  gtk_window_set_focus_on_map(window, s.focused);
  if (s.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace

MainWindow::MainWindow(const config::WindowConfig& config, const std::vector<std::uint8_t>& icon,
                       WebKitWebView* view)
    : label_(config.label), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), view_(view) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  // The web view asks for exactly the inner size; a window that cannot be resized then gets
  // equal minimum and maximum size hints from GTK.
  gtk_window_set_default_size(window, config.settings.inner_width, config.settings.inner_height);
  gtk_widget_set_size_request(GTK_WIDGET(view_), config.settings.inner_width,
                              config.settings.inner_height);
  gtk_window_set_resizable(window, config.settings.resizable);
  apply_flags(window, config.settings);
  if (GObjectPtr<GdkPixbuf> pixbuf{icon_pixbuf(icon)}) gtk_window_set_icon(window, pixbuf.get());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // GTK destroys the window, and the view in it, when it is closed; forget them then, so the
  // window is never destroyed twice and nothing reaches the view after it is gone.
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_widget_destroyed), &window_);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_view_destroyed), this);
}

// Destroying the window destroys the view, whose handler then lets go of everything that
// points here.
MainWindow::~MainWindow() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
  open_handlers_.clear();
}

void MainWindow::on_view_destroyed(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->view_ = nullptr;
  window->document_address_.clear();
  window->open_handlers_.clear();
}

void MainWindow::disconnect_on_close(SignalConnection handler) {
  if (view_ == nullptr) return;  // already closed: the handler goes at once
  open_handlers_.push_back(std::move(handler));
}

void MainWindow::show_and_load(const std::string& address) {
  if (window_ == nullptr || view_ == nullptr) return;
  webkit_web_view_load_uri(view_, address.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

std::string MainWindow::title() const {
  if (window_ == nullptr) return {};
  const gchar* title = gtk_window_get_title(GTK_WINDOW(window_));
  return title != nullptr ? title : "";
}

void MainWindow::set_title(const std::string& title) {
  if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

double MainWindow::scale_factor() const {
  return window_ != nullptr ? gtk_widget_get_scale_factor(window_) : 1.0;
}

PixelSize MainWindow::inner_size() const {
  if (window_ == nullptr) return {};
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const int scale = gtk_widget_get_scale_factor(window_);
  return {width * scale, height * scale};
}

void MainWindow::set_inner_size(PixelSize logical) {
  if (window_ == nullptr || view_ == nullptr) return;
  gtk_widget_set_size_request(GTK_WIDGET(view_), logical.width, logical.height);
  gtk_window_resize(GTK_WINDOW(window_), logical.width, logical.height);
}

void MainWindow::close() {
  if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
}

}  // namespace ambrel::desktop::gtk
