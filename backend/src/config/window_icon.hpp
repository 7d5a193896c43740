#pragma once
// The icon the shell gives to the application's window.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ambrel::config {

inline constexpr std::size_t window_icon_side = 32;

// The window's icon: 32 × 32 pixels, RGBA, rows top to bottom. These are the pixels of the
// 32 × 32 image of the executable's icon group, compiled in; the call cannot fail.
[[nodiscard]] std::span<const std::uint8_t, 4096> default_window_icon_rgba();

}  // namespace ambrel::config
