#pragma once
// The pieces of the GTK backend, wired together by gtk_app.cpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "desktop/gtk/gobject_ptr.hpp"
#include "desktop/invoke_router.hpp"
#include "desktop/page_address.hpp"
#include "desktop/window_host.hpp"

namespace ambrel::desktop::gtk {

// Serves the page origin of `context` from `pages`, which must outlive the context. The origin
// is registered as secure and CORS-enabled so that module scripts load from it.
void register_page_origin(WebKitWebContext* context, config::PageServer pages);

// A web context over `data` set up as `web_view` says (cache model, process model); the
// caller owns the result. Null when the engine could not create one.
[[nodiscard]] WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data,
                                                const config::settings::WebViewSettings& web_view);

// Sets the web view's engine settings (compositing, features the page never uses) as
// `web_view` says.
void apply_web_view_settings(WebKitSettings* settings,
                             const config::settings::WebViewSettings& web_view);

class MainWindow;

// Keeps the program's page in `window`'s web view: loads of any address outside the page
// origin are refused (in every frame), new windows are refused, files dragged in from other
// programs are taken by the shell and ignored, and the window's document address follows
// each committed load. The handlers go with the view. `loopback_for_tests` admits loopback http
// pages (test builds only).
void guard_page(MainWindow& window, bool loopback_for_tests);

// Places the bridge scripts in every page of `manager` at document start, and answers the
// page calls that arrive on the message channel through `router`, each exactly once, for the
// window `window`, for as long as the window is open: a call that arrives after it closed
// finds no handler. `router` must outlive `window`.
void connect_bridge(WebKitUserContentManager* manager, const std::vector<std::string>& scripts,
                    InvokeRouter& router, MainWindow& window);

// The one application window with its web view.
class MainWindow final : public WindowHost {
 public:
  // Creates the window from `config` (not yet shown) around `view`, which it takes over.
  MainWindow(const config::WindowConfig& config, const std::vector<std::uint8_t>& icon_rgba,
             WebKitWebView* view);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window, takes the focus and starts loading `address`; nothing once closed.
  void show_and_load(const std::string& address);
  // The web view; null once the window is closed (GTK destroys the view with its window).
  [[nodiscard]] WebKitWebView* view() const { return view_; }
  // Keeps `handler`, whose data points at this window, until the window is closed or this
  // object goes, whichever comes first, and then disconnects it: the web view and its content
  // manager may outlive the window, and nothing may reach a window that is gone through them.
  void disconnect_on_close(SignalConnection handler);
  // The address of the document the web view shows: set when a load commits, empty while a
  // new load is under way and before the first one, so that a caller is never judged by an
  // address its document does not have.
  [[nodiscard]] const std::string& document_address() const { return document_address_; }
  void set_document_address(std::string address) { document_address_ = std::move(address); }

  [[nodiscard]] std::string label() const override { return label_; }
  [[nodiscard]] std::string title() const override;
  void set_title(const std::string& title) override;
  [[nodiscard]] double scale_factor() const override;
  [[nodiscard]] PixelSize inner_size() const override;
  void set_inner_size(PixelSize logical) override;
  void close() override;

 private:
  static void on_view_destroyed(GtkWidget* view, gpointer self);

  std::string label_;
  GtkWidget* window_ = nullptr;    // owned by GTK's list of toplevels until destroyed
  WebKitWebView* view_ = nullptr;  // owned by window_, null once destroyed
  std::string document_address_;
  std::vector<SignalConnection> open_handlers_;
};

}  // namespace ambrel::desktop::gtk
