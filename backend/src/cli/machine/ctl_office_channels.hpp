#pragma once
// The update channels of Microsoft 365 Apps, by the identifier Microsoft gives each one in the
// Click-to-Run configuration: CDNBaseUrl and UpdateChannel hold it as the address of the
// channel's content, "http://officecdn.microsoft.com/pr/<identifier>".

#include <array>
#include <string_view>

namespace ambrel::cli {

struct OfficeChannel {
  std::string_view id;    // the channel's identifier, in lower case
  std::string_view name;  // "Current Channel"
  // Whether Microsoft offers Microsoft 365 Copilot in the apps on this channel. It asks for
  // Current or Monthly Enterprise Channel; the previews of Current Channel run ahead of it.
  bool copilot;
};

// The channels Microsoft documents, in its own order.
inline constexpr std::array<OfficeChannel, 6> office_channels = {{
    {"5440fd1f-7ecb-4221-8110-145efaa6372f", "Beta Channel", true},
    {"64256afe-f5d9-4f86-8936-8840a6a4f5be", "Current Channel (Preview)", true},
    {"492350f6-3a01-4f97-b9c0-c7c6ddf67d60", "Current Channel", true},
    {"55336b82-a18d-4dd6-b5f6-9e5095c314a6", "Monthly Enterprise Channel", true},
    {"b8f9b850-328d-4355-9145-c59439a0c4cf", "Semi-Annual Enterprise Channel (Preview)", false},
    {"7ffbc6bf-bc32-4f92-8982-f9dd17fd3114", "Semi-Annual Enterprise Channel", false},
}};

// The channel that `value` (a CDNBaseUrl or UpdateChannel as stored) names: its last path
// segment, or the whole text when it has none, compared without regard to case and to
// surrounding braces and blanks. nullptr for an identifier this table does not hold.
[[nodiscard]] const OfficeChannel* channel_named_by(std::string_view value);

}  // namespace ambrel::cli
