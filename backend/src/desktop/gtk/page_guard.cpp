// The web view shows the program's page and nothing else: the navigation policy, new windows,
// drops from other programs, and the address that page calls are judged by.
#include "desktop/gtk/gtk_parts.hpp"
#include "desktop/navigation_policy.hpp"

namespace ambrel::desktop::gtk {
namespace {

struct Guard {
  MainWindow* window;
  bool loopback_for_tests;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto* guard = static_cast<const Guard*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && may_load(uri, page_origin, guard->loopback_for_tests)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;  // responses: the web view's own handling
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  if (event == WEBKIT_LOAD_STARTED) guard->window->set_document_address({});
  if (event == WEBKIT_LOAD_COMMITTED) {
    const gchar* uri = webkit_web_view_get_uri(view);
    guard->window->set_document_address(uri != nullptr ? uri : "");
  }
}

// A drag that comes from another program (or another window of this one) never reaches the
// web view, which would otherwise load a dropped file in place of the page. Drags inside the
// page are the web view's own.
bool from_outside(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_outside(context)) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_outside(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

void guard_page(MainWindow& window, bool loopback_for_tests) {
  WebKitWebView* view = window.view();
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), new Guard{&window, loopback_for_tests},
      [](gpointer data, GClosure*) { delete static_cast<Guard*>(data); }, GConnectFlags{});
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(on_load_changed), new Guard{&window, loopback_for_tests},
      [](gpointer data, GClosure*) { delete static_cast<Guard*>(data); }, GConnectFlags{});
  // No second window: window.open and target=_blank links create nothing.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

}  // namespace ambrel::desktop::gtk
