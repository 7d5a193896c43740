// The colour behind the web view until the page paints: the page's own first theme, read from
// its style sheet, so that a dark page does not open on a white flash.
#include <optional>

#include "desktop/webview2/webview2_parts.hpp"
#include "text/ascii.hpp"
#include "web/page_table.hpp"

namespace ambrel::desktop::webview2 {
namespace {

// "#rrggbb" or "#rgb" at the start of `css`.
std::optional<COLORREF> colour_at(std::string_view css) {
  using text::hex_digit_value;
  if (css.empty() || css.front() != '#') return std::nullopt;
  std::size_t digits = 1;
  while (digits < css.size() && hex_digit_value(css[digits]) >= 0) ++digits;
  --digits;
  if (digits != 6 && digits != 3) return std::nullopt;
  int channel[3];
  for (std::size_t i = 0; i < 3; ++i) {
    channel[i] = digits == 6
                     ? hex_digit_value(css[1 + 2 * i]) * 16 + hex_digit_value(css[2 + 2 * i])
                     : hex_digit_value(css[1 + i]) * 17;
  }
  return RGB(static_cast<BYTE>(channel[0]), static_cast<BYTE>(channel[1]),
             static_cast<BYTE>(channel[2]));
}

}  // namespace

COLORREF page_background(config::PageServer pages) {
  const COLORREF system = GetSysColor(COLOR_WINDOW);
  if (pages == nullptr) return system;
  const web::PageResponse sheet = pages("/main.css");
  if (sheet.status != 200) return system;
  // The first theme's palette comes first in the sheet.
  constexpr std::string_view property = "--bg:";
  const std::size_t at = sheet.body.find(property);
  if (at == std::string::npos) return system;
  std::string_view value = std::string_view(sheet.body).substr(at + property.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return colour_at(value).value_or(system);
}

}  // namespace ambrel::desktop::webview2
