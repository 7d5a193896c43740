// The bridge's message channel in WebKitGTK: the transport only. Page calls arrive as JSON
// texts on a script message handler with reply; reading them, judging the caller and writing
// the answer are the portable channel's (desktop/page_channel.hpp).
#include <optional>
#include <string>
#include <string_view>

#include "desktop/backend.hpp"
#include "desktop/bridge_scripts.hpp"
#include "desktop/gtk/gobject_ptr.hpp"
#include "desktop/gtk/gtk_parts.hpp"
#include "desktop/page_channel.hpp"

namespace ambrel::desktop::gtk {
namespace {

struct BridgeTarget {
  InvokeRouter* router;
  MainWindow* window;
};

// The reply goes to the page as a text that the bridge script parses there: a value handed
// across as an object would reach the page with its members in no fixed order.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  JSCContext* context = jsc_value_get_context(message);
  std::string answer;
  try {
    auto* target = static_cast<BridgeTarget*>(data);
    GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
    std::optional<std::string_view> message_text;
    if (text) message_text = std::string_view(text.get());
    answer = answer_page_message(message_text, target->window->document_address(), page_origin,
                                 *target->router, *target->window);
  } catch (...) {
    answer = R"({"ok":false,"error":"the shell could not answer the call"})";
  }
  reply_with(reply, context, answer);
  return TRUE;
}

}  // namespace

void connect_bridge(WebKitUserContentManager* manager, const std::vector<std::string>& scripts,
                    InvokeRouter& router, MainWindow& window) {
  // The bridge object goes only into documents of the page origin, in the main frame; any
  // other document that ever got into the view sees no bridge.
  const std::string own_documents = std::string(page_origin) + "/*";
  const gchar* const allow_list[] = {own_documents.c_str(), nullptr};
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  const std::string channel(message_channel_name);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(),
                                                                         nullptr);
  // The manager outlives the window: the handler, which points at the window, goes with it.
  const std::string signal = "script-message-with-reply-received::" + channel;
  const gulong handler = g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_page_call), new BridgeTarget{&router, &window},
      [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags{});
  window.disconnect_on_close(SignalConnection(manager, handler));
}

}  // namespace ambrel::desktop::gtk

namespace ambrel::desktop {

// WebKitGTK's script message handler with reply: postMessage returns a promise of the text
// that on_page_call hands back.
std::string backend_post_snippet() {
  return "(() => {\n"
         "    const handlers = window.webkit && window.webkit.messageHandlers;\n"
         "    const channel = handlers && handlers." +
         std::string(message_channel_name) +
         ";\n"
         "    return channel ? (message) => channel.postMessage(message) : null;\n"
         "  })()";
}

}  // namespace ambrel::desktop
