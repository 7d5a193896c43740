// The bridge's message channel: page calls arrive as JSON texts and are answered once each.
#include <exception>

#include "desktop/bridge_scripts.hpp"
#include "desktop/gtk/gobject_ptr.hpp"
#include "desktop/gtk/gtk_parts.hpp"

namespace ambrel::desktop::gtk {
namespace {

struct BridgeTarget {
  InvokeRouter* router;
  MainWindow* window;
};

struct PageCall {
  std::string command;
  ArgumentPayload args;
};

// The call the bridge script sent, or the reason it cannot be read.
std::variant<PageCall, std::string> read_call(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::string("the page call is not a text");
  GCharPtr text(jsc_value_to_string(message));
  auto json = nlohmann::json::parse(text.get(), nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("command") ||
      !json["command"].is_string()) {
    return std::string("the page call is malformed");
  }
  PageCall call{json["command"].get<std::string>(), nlohmann::json::object()};
  if (auto raw = json.find("raw"); raw != json.end()) {
    RawBytes bytes;
    for (const auto& byte : *raw) {
      if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255)
        return std::string("the page call is malformed");
      bytes.bytes.push_back(static_cast<std::uint8_t>(byte.get<unsigned>()));
    }
    call.args = std::move(bytes);
  } else if (auto args = json.find("json"); args != json.end()) {
    call.args = *args;
  }
  return call;
}

// Pages served by the program itself are local; anything else that got into the view is not.
shell::CallerOrigin origin_of(WebKitWebView* view) {
  const gchar* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  const std::string local = std::string(page_origin) + "/";
  if (uri != nullptr && std::string_view(uri).starts_with(local)) return shell::CallerOrigin::local;
  return shell::CallerOrigin::remote;
}

std::string envelope(const CommandAnswer& answer) {
  if (const auto* value = std::get_if<Resolved>(&answer)) {
    return R"({"ok":true,"value":)" + value->json + "}";
  }
  const nlohmann::json error{{"ok", false}, {"error", std::get<Rejected>(answer).message}};
  return error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  GObjectPtr<JSCValue> value(jsc_value_new_from_json(context, text.c_str()));
  if (!value || jsc_context_get_exception(context) != nullptr) {
    jsc_context_clear_exception(context);
    webkit_script_message_reply_return_error_message(reply, "the answer is not valid JSON");
    return;
  }
  webkit_script_message_reply_return_value(reply, value.get());
}

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  JSCContext* context = jsc_value_get_context(message);
  std::string answer;
  try {
    auto* target = static_cast<BridgeTarget*>(data);
    auto call = read_call(message);
    if (auto* malformed = std::get_if<std::string>(&call)) {
      answer = envelope(Rejected{*malformed});
    } else {
      auto& [command, args] = std::get<PageCall>(call);
      answer = envelope(
          target->router->route(command, args, *target->window, origin_of(target->window->view())));
    }
  } catch (...) {
    answer = R"({"ok":false,"error":"the shell could not answer the call"})";
  }
  reply_with(reply, context, answer);
  return TRUE;
}

}  // namespace

void connect_bridge(WebKitUserContentManager* manager, const std::vector<std::string>& scripts,
                    InvokeRouter& router, MainWindow& window) {
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  const std::string channel(message_channel_name);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_page_call), new BridgeTarget{&router, &window},
      [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags{});
}

}  // namespace ambrel::desktop::gtk
