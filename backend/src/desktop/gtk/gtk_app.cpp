// The GTK + WebKitGTK shell: one web context with the page origin and persistent data, the
// application window, and GTK's main loop.
#include "desktop/backend.hpp"
#include "desktop/gtk/gobject_ptr.hpp"
#include "desktop/gtk/gtk_parts.hpp"

namespace ambrel::desktop {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;

// The web view keeps the page's local storage here between runs.
GObjectPtr<WebKitWebsiteDataManager> website_data(bool private_browsing) {
  // An ephemeral manager keeps site data in memory only, so a private window leaves no local
  // storage for the next run.
  if (private_browsing) {
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  }
  // With the usual XDG defaults these are ~/.local/share/ambrel and ~/.cache/ambrel.
  GCharPtr data(g_build_filename(g_get_user_data_dir(), "ambrel", nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), "ambrel", nullptr));
  return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
}

// One compile-time switch governs the context's automation, the view's automation property and the
// guard's loopback exception, so they cannot disagree.
constexpr bool automation_allowed() {
#ifdef AMBREL_TEST_AUTOMATION
  return true;
#else
  return false;
#endif
}

std::string no_display_text() {
  const gchar* display = gdk_get_display_arg_name();
  std::string text = "cannot open the display";
  if (display != nullptr && *display != '\0')
    text += " \"" + std::string(display) + "\"";
  else
    text += " (no display is set)";
  return text;
}

class GtkApp final : public BackendApp {
 public:
  GtkApp(config::AppConfig config, InvokeRouter router)
      : config_(std::move(config)), router_(std::move(router)) {}
  ~GtkApp() override {
    // The window goes first, while the context, content manager and router that it works with
    // still exist.
    window_.reset();
    // Let the web view's pending work finish before the context goes (there is none, and no
    // toolkit to ask, when the display could not be opened).
    if (toolkit_started_) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
  }

  // Runs once, before the event loop. Each step needs the ones before it: toolkit, context, page
  // origin, view, window, guard, bridge, and the load last. A failure may leave later members
  // empty, which the destructor allows for.
  Status open(const config::WindowConfig& window) {
    // Unlike gtk_init, this returns false when no display opens instead of ending the process, so
    // the caller gets an error to report.
    if (!gtk_init_check(nullptr, nullptr)) return fail("open the display", no_display_text());
    toolkit_started_ = true;
    const bool incognito = window.settings.incognito;
    GObjectPtr<WebKitWebsiteDataManager> data = website_data(incognito);
    context_.reset(gtk::new_web_context(data.get(), config_.web_view));
    if (!context_) {
      return fail("create the web view", "the web view's context could not be created");
    }
    gtk::register_page_origin(context_.get(), config_.pages);
    if (automation_allowed()) allow_automation();

    content_.reset(webkit_user_content_manager_new());
    // WebKit takes these properties only at construction, so the context and content manager must
    // exist by now. The new view has a floating reference, which MainWindow takes over below.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                     content_.get(), "is-controlled-by-automation", automation_allowed(), nullptr));
    if (view == nullptr) return fail("create the web view", "the web view could not be created");
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, window.settings.javascript_enabled);
    gtk::apply_web_view_settings(settings, config_.web_view);

    window_ = std::make_unique<gtk::MainWindow>(window, config_.default_window_icon_rgba, view);
    gtk::guard_page(*window_, automation_allowed());
    // Without this step the page gets neither the scripts nor a message handler.
    if (config_.bridge_exposed) {
      gtk::connect_bridge(content_.get(), config_.bridge_scripts, router_, *window_);
    }
    // Closing the window ends the event loop (and, at tear-down, there is no loop to end).
    g_signal_connect(window_->view(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                       if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     nullptr);
    // Loading starts only after the guard and bridge are connected: the scripts are injected at
    // document start, so adding them later would miss the first document. Showing and loading are
    // one step, so a window configured as not visible does not load its page here.
    if (window.settings.visible) {
      window_->show_and_load(page_address(window.url));
    }
    return {};
  }

  int run_event_loop() override {
    // Blocks until the view's destroy handler calls gtk_main_quit.
    gtk_main();
    return 0;
  }

 private:
  // A WebDriver session drives the one window's web view.
  void allow_automation() {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    // The handlers form a chain: the context announces a session, and the session then asks for a
    // view. It is handed the existing one instead of a new one, or null before the window is made
    // and after it closes.
    g_signal_connect(
        context_.get(), "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) {
                             auto* gtk_app = static_cast<GtkApp*>(app);
                             return gtk_app->window_ ? gtk_app->window_->view() : nullptr;
                           }),
                           self);
        }),
        this);
  }

  // Members are destroyed in reverse order, so the configuration and router, declared first,
  // outlast the context, content manager and window that use them.
  config::AppConfig config_;
  InvokeRouter router_;
  // Stays false when the display cannot be opened, which keeps the destructor from calling GTK.
  bool toolkit_started_ = false;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::unique_ptr<gtk::MainWindow> window_;
};

}  // namespace

Result<std::unique_ptr<BackendApp>> create_backend_app(config::AppConfig config,
                                                       InvokeRouter router) noexcept {
  // The template turns exceptions into errors, which this noexcept function relies on; if open()
  // fails, the half-built GtkApp is destroyed there.
  return open_backend_app<GtkApp>(std::move(config), std::move(router));
}

}  // namespace ambrel::desktop
