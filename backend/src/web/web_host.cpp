#include "web/web_host.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#ifdef AMBREL_HAVE_IDN2
#include <idn2.h>
#endif

#include "web/percent_decode.hpp"

namespace ambrel::shell {

namespace {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Code points that no domain may hold: the forbidden host code points, C0 controls, "%" and
// DELETE.
bool is_forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  constexpr std::string_view forbidden = "#%/:<>?@[\\]^|";
  return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool has_forbidden_byte(std::string_view text) {
  return std::ranges::any_of(
      text, [](char c) { return is_forbidden_domain_byte(static_cast<unsigned char>(c)); });
}

// The standard reads a host whose last label is a number as an IPv4 address (valid or not).
bool ends_in_number(std::string_view host) {
  if (host.ends_with('.') && host.size() > 1) host.remove_suffix(1);
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; })) return true;
  if (!last.starts_with("0x") && !last.starts_with("0X")) return false;
  return std::ranges::all_of(last.substr(2), [](char c) { return hex_digit_value(c) >= 0; });
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// UTS #46 non-transitional mapping, with the standard's UseSTD3ASCIIRules off: libidn2's
// STD3 mode drops the characters it disallows instead of failing ("a／b" would become "ab"),
// whereas without it they map to ASCII that the forbidden-code-point check then refuses.
HostResult international_to_ascii(const std::string& domain) {
#ifdef AMBREL_HAVE_IDN2
  char* mapped = nullptr;
  const int rc = idn2_to_ascii_8z(domain.c_str(), &mapped, IDN2_NONTRANSITIONAL);
  const std::unique_ptr<char, decltype(&idn2_free)> owned(mapped, &idn2_free);
  if (rc != IDN2_OK || mapped == nullptr) {
    return HostError{"the host name is not a valid international domain name"};
  }
  return to_lower_ascii(mapped);
#else
  (void)domain;
  return HostError{"host names that are not plain ASCII are not supported"};
#endif
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07u;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0u) != 0x80u) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

bool international_hosts_supported() {
#ifdef AMBREL_HAVE_IDN2
  return true;
#else
  return false;
#endif
}

HostResult parse_web_host(std::string_view raw_host) {
  if (raw_host.empty()) return HostError{"the address has no host"};
  if (raw_host.front() == '[') return HostError{"IP address hosts are not supported"};
  const std::string decoded = percent_decode(raw_host);
  if (!is_valid_utf8(decoded)) return HostError{"the host is not valid UTF-8"};
  if (has_forbidden_byte(decoded))
    return HostError{"the host holds a character hosts may not hold"};
  HostResult mapped =
      is_ascii(decoded) ? HostResult{to_lower_ascii(decoded)} : international_to_ascii(decoded);
  if (std::holds_alternative<HostError>(mapped)) return mapped;
  const std::string& domain = std::get<std::string>(mapped);
  if (domain.empty()) return HostError{"the address has no host"};
  if (has_forbidden_byte(domain)) return HostError{"the host holds a character hosts may not hold"};
  if (ends_in_number(domain)) return HostError{"IP address hosts are not supported"};
  return mapped;
}

}  // namespace ambrel::shell
