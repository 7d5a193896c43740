#include "config/window_icon.hpp"

#include <array>

namespace ambrel::config {
namespace {

static_assert(window_icon_side * window_icon_side * 4 == 4096);

// Generated at configure time from icons/32x32.rgba, which make-icons.sh writes from the same
// PNG that becomes the icon group's first image.
constexpr std::array<std::uint8_t, 4096> icon_pixels{
#include "window_icon_rgba.inc"
};

}  // namespace

std::span<const std::uint8_t, 4096> default_window_icon_rgba() {
  return icon_pixels;
}

}  // namespace ambrel::config
