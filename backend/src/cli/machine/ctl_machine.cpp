/*
 * Turns an Office configuration and Excel's state, both already read by the caller, into lines of
 * text or JSON members. Both forms split the products and choose the channel value through the
 * same helpers, so they agree on which value names the channel. They differ on empty values: the
 * text calls an empty version or product list not recorded, while the JSON keeps an empty string
 * or an empty array.
 */
#include "cli/machine/ctl_machine.hpp"

#include <optional>
#include <string>
#include <vector>

#include "cli/line/ctl_format.hpp"
#include "cli/machine/ctl_office_channels.hpp"

namespace ambrel::cli {
namespace {

using Found = OfficeConfiguration::Found;

// The channel's identifier as the configuration gives it, and which value gave it: the channel
// assigned to this Office (UpdateChannel) before the one it was installed from (CDNBaseUrl).
struct ChannelValue {
  // Views a string literal, so it stays valid after the configuration is gone.
  std::string_view from;
  std::string text;
};

std::optional<ChannelValue> channel_value(const OfficeConfiguration& office) {
  // An empty UpdateChannel counts as missing, so CDNBaseUrl still gets its turn.
  if (office.update_channel && !office.update_channel->empty()) {
    return ChannelValue{"UpdateChannel", *office.update_channel};
  }
  if (office.cdn_base_url && !office.cdn_base_url->empty()) {
    return ChannelValue{"CDNBaseUrl", *office.cdn_base_url};
  }
  return std::nullopt;
}

// ProductReleaseIds ("O365ProPlusRetail,VisioProRetail") as a list, blanks and empty items
// left out.
std::vector<std::string> product_list(const std::string& products) {
  std::vector<std::string> list;
  std::size_t start = 0;
  // For "A, B," the passes start at 0, 2 and 5: "A", then " B" trimmed to "B", then an empty item
  // that is dropped. The next start, 6, is past the size of 5 and ends the loop; without a comma
  // left, end becomes the size, which ends it the same way.
  while (start <= products.size()) {
    std::size_t end = products.find(',', start);
    if (end == std::string::npos) end = products.size();
    const std::string item = products.substr(start, end - start);
    const std::size_t first = item.find_first_not_of(' ');
    if (first != std::string::npos) {
      list.push_back(item.substr(first, item.find_last_not_of(' ') - first + 1));
    }
    start = end + 1;
  }
  return list;
}

std::string recorded(const std::optional<std::string>& text) {
  return text && !text->empty() ? shown_as_given(*text) : "not recorded";
}

void print_office(const OfficeConfiguration& office, Output& out) {
  switch (office.found) {
    case Found::none:
      out << "Microsoft 365 Apps not found: the values are for Office 16.0 Click-to-Run\n";
      return;
    case Found::not_windows:
      out << "Office: not looked for: this is not Windows, and no Office reads the simulated "
             "hive\n";
      return;
    case Found::unreadable:
      out << "Office: the Click-to-Run configuration could not be read ("
          << describe_failure(static_cast<hive::RegResult>(office.failure)) << ")\n";
      return;
    case Found::click_to_run:
      break;
  }
  out << "Office version (Click-to-Run): " << recorded(office.version) << '\n';
  std::string products;
  if (office.products) {
    for (const std::string& product : product_list(*office.products)) {
      // The separator depends on what is already joined, so the first product gets none.
      products += (products.empty() ? "" : ", ") + shown_as_given(product);
    }
  }
  out << "Office products: " << (products.empty() ? "not recorded" : products) << '\n';
  out << "Office update channel: ";
  const auto value = channel_value(office);
  if (!value) {
    out << "not recorded\n";
  } else if (const OfficeChannel* channel = channel_named_by(value->text)) {
    out << channel->name;
    if (!channel->copilot) out << ": Microsoft offers no Copilot on this channel";
    out << '\n';
  } else {
    // An identifier missing from the table is still shown, so the user can look it up.
    out << shown_as_given(value->text) << " (a channel ambrelctl does not know)\n";
  }
}

std::string_view found_name(Found found) {
  switch (found) {
    case Found::click_to_run:
      return "clickToRun";
    case Found::none:
      return "notFound";
    case Found::not_windows:
      return "notWindows";
    case Found::unreadable:
      break;
  }
  // Stands after the switch so that each path returns a value.
  return "unreadable";
}

nlohmann::ordered_json office_json(const OfficeConfiguration& office) {
  nlohmann::ordered_json object;
  object["found"] = found_name(office.found);
  if (office.found == Found::unreadable) object["error"] = office.failure;
  // The members below are set in each case, as null when there is nothing to tell, so a reader of
  // the JSON finds the same keys whatever was found; only "error" comes and goes.
  const bool read = office.found == Found::click_to_run;
  object["version"] = read && office.version ? nlohmann::ordered_json(*office.version) : nullptr;
  object["products"] =
      read && office.products ? nlohmann::ordered_json(product_list(*office.products)) : nullptr;
  const auto value = read ? channel_value(office) : std::nullopt;
  // Points into the constant channel table, or is null. With an unknown identifier "channel" and
  // "copilotOffered" are null, while "channelId" and "channelFrom" still tell what was stored.
  const OfficeChannel* channel = value ? channel_named_by(value->text) : nullptr;
  object["channel"] = channel ? nlohmann::ordered_json(channel->name) : nullptr;
  object["channelId"] = value ? nlohmann::ordered_json(value->text) : nullptr;
  object["channelFrom"] = value ? nlohmann::ordered_json(value->from) : nullptr;
  object["copilotOffered"] = channel ? nlohmann::ordered_json(channel->copilot) : nullptr;
  return object;
}

}  // namespace

Machine this_machine() {
  return {read_office_configuration, excel_state};
}

void print_machine_section(const OfficeConfiguration& office, ExcelState excel, Output& out) {
  print_office(office, out);
  // An unknown state prints nothing here, just like Excel not running; the JSON tells the two
  // apart.
  if (excel == ExcelState::running) {
    out << "Excel is running: restart Excel for a change to take effect.\n";
  }
}

void add_machine_members(const OfficeConfiguration& office, ExcelState excel,
                         nlohmann::ordered_json& object) {
  object["office"] = office_json(office);
  // Null keeps "could not be told" distinct from false.
  object["excelRunning"] =
      excel == ExcelState::unknown ? nullptr : nlohmann::ordered_json(excel == ExcelState::running);
}

std::string_view restart_line(ExcelState excel) {
  return excel == ExcelState::running
             ? "Excel is running: restart Excel for the change to take effect."
             : "Restart Excel for the change to take effect.";
}

}  // namespace ambrel::cli
