#include "bridge/message_protocol.hpp"

#include <cstdint>
#include <exception>
#include <utility>

#include "text/ascii.hpp"

namespace ambrel::bridge {
namespace {

Rejected malformed() {
  return Rejected{"the page call is malformed"};
}

std::optional<RawBytes> read_raw_bytes(const nlohmann::json& raw) {
  if (!raw.is_array()) return std::nullopt;
  RawBytes bytes;
  bytes.bytes.reserve(raw.size());
  for (const auto& byte : raw) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace

std::variant<PageCall, Rejected> read_page_call(std::optional<std::string_view> text) {
  if (!text) return Rejected{"the page call is not a text"};
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return malformed();
  const auto command = json.find("command");
  if (command == json.end() || !command->is_string()) return malformed();

  PageCall call{command->get<std::string>(), nlohmann::json::object()};
  if (const auto raw = json.find("raw"); raw != json.end()) {
    std::optional<RawBytes> bytes = read_raw_bytes(*raw);
    if (!bytes) return malformed();
    call.args = std::move(*bytes);
  } else if (const auto args = json.find("json"); args != json.end()) {
    call.args = std::move(*args);
  }
  return call;
}

std::string reply_text(const CommandAnswer& answer) {
  if (const auto* value = std::get_if<Resolved>(&answer)) {
    // The handler's own text, spliced in as written: re-encoding it would lose its order.
    return R"({"ok":true,"value":)" + value->json + "}";
  }
  const nlohmann::json error = std::get<Rejected>(answer).message;
  return R"({"ok":false,"error":)" +
         error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

bool is_page_origin_document(std::string_view document_address, std::string_view page_origin) {
  if (page_origin.empty() || document_address.size() < page_origin.size()) return false;
  if (!text::equal_ignoring_ascii_case(document_address.substr(0, page_origin.size()),
                                       page_origin)) {
    return false;
  }
  // The origin must end where the address's host ends: "ambrel://localhost.example/" or
  // "ambrel://localhost:81/" are other origins.
  const std::string_view rest = document_address.substr(page_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace ambrel::bridge
