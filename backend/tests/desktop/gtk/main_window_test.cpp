// The GTK window once it is closed: GTK destroys the toplevel and the web view in it, while the
// web view's content manager (the application's) lives on. Nothing that can still be called
// after that, a page call arriving on the manager or a window operation, may reach the
// window's freed parts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/bridge_scripts.hpp"
#include "desktop/gtk/gobject_ptr.hpp"
#include "desktop/gtk/gtk_parts.hpp"
#include "web/permissions.hpp"

namespace ambrel::desktop::gtk {
namespace {

struct ClosedWindowFixture : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  ClosedWindowFixture() {
    content.reset(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr));
    window = std::make_unique<MainWindow>(config, std::vector<std::uint8_t>{}, view);
    connect_bridge(content.get(), {std::string(core_bridge_script())}, router, *window);
  }

  // Whether a page call arriving on the content manager now would run a handler.
  [[nodiscard]] bool page_calls_handled() const {
    const guint signal =
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    const GQuark channel = g_quark_from_string(std::string(message_channel_name).c_str());
    return g_signal_has_handler_pending(content.get(), signal, channel, FALSE) != FALSE;
  }

  // What GTK does when the user closes the window.
  void close_as_the_user_would() {
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(window->view())));
  }

  const config::WindowConfig config{"main", "index.html", "Corvane Ambrel",
                                    config::settings::main_window};
  GObjectPtr<WebKitUserContentManager> content;
  InvokeRouter router{nullptr, nullptr, web::resolved_permissions(), {}};
  std::unique_ptr<MainWindow> window;
};

TEST_F(ClosedWindowFixture, AnOpenWindowAnswersPageCalls) {
  EXPECT_TRUE(page_calls_handled());
  EXPECT_NE(window->view(), nullptr);
}

TEST_F(ClosedWindowFixture, ClosingTheWindowLeavesNothingThatReachesIt) {
  close_as_the_user_would();
  EXPECT_FALSE(page_calls_handled());
  EXPECT_EQ(window->view(), nullptr);
  // The window's operations find nothing to act on, and say so.
  EXPECT_EQ(window->title(), "");
  window->set_title("after close");
  window->set_inner_size({100, 100});
  window->show_and_load("ambrel://localhost/index.html");
  window->close();
  EXPECT_EQ(window->inner_size().width, 0);
  EXPECT_EQ(window->document_address(), "");
}

// The application lets go of its window before its content manager.
TEST_F(ClosedWindowFixture, DestroyingTheWindowLeavesNothingThatReachesIt) {
  window.reset();
  EXPECT_FALSE(page_calls_handled());
}

// A handler handed over once the window is closed is disconnected at once.
TEST_F(ClosedWindowFixture, AHandlerAddedAfterCloseIsDroppedAtOnce) {
  close_as_the_user_would();
  connect_bridge(content.get(), {}, router, *window);
  EXPECT_FALSE(page_calls_handled());
}

}  // namespace
}  // namespace ambrel::desktop::gtk
