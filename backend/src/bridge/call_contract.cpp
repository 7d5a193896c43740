#include "bridge/call_contract.hpp"

namespace ambrel::bridge {

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

}  // namespace ambrel::bridge
