#include "bridge/message_envelope.hpp"

#include <nlohmann/json.hpp>

namespace ambrel::bridge {

std::optional<Envelope> read_envelope(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto id = json.find("id");
  if (id == json.end() || !id->is_number()) return std::nullopt;
  Envelope envelope{id->dump(), std::nullopt};
  if (const auto message = json.find("message"); message != json.end() && message->is_string()) {
    envelope.message = message->get<std::string>();
  }
  return envelope;
}

std::string envelope_reply(std::string_view id, std::string_view reply_text) {
  const nlohmann::json reply = std::string(reply_text);
  return R"({"id":)" + std::string(id) + R"(,"reply":)" +
         reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

}  // namespace ambrel::bridge
