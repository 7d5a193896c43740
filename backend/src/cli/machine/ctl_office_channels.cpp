/*
 * Reduces a stored channel value to its bare identifier and looks that up in the channel table.
 */
#include "cli/machine/ctl_office_channels.hpp"

#include "text/ascii.hpp"

namespace ambrel::cli {
namespace {

std::string_view trimmed(std::string_view text, std::string_view cut) {
  const std::size_t first = text.find_first_not_of(cut);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(cut) - first + 1);
}

}  // namespace

const OfficeChannel* channel_named_by(std::string_view value) {
  // Outer slashes go before the cut, so "pr/{ID}/" yields "{ID}" and not an empty last segment;
  // the braces go after it, leaving "ID".
  std::string_view id = trimmed(value, " \t/");
  if (const std::size_t slash = id.find_last_of('/'); slash != std::string_view::npos) {
    id = id.substr(slash + 1);
  }
  id = trimmed(id, " \t{}");
  if (id.empty()) return nullptr;
  for (const OfficeChannel& channel : office_channels) {
    if (text::equal_ignoring_ascii_case(id, channel.id)) return &channel;
  }
  return nullptr;
}

}  // namespace ambrel::cli
