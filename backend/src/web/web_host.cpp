#include "web/web_host.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#ifdef AMBREL_HAVE_IDN2
#include <idn2.h>
#endif

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "web/percent_decode.hpp"

namespace ambrel::web {

namespace {

constexpr std::string_view read_host = "read the host of a web address";

tl::unexpected<Error> host_error(std::string reason) {
  return fail(std::string(read_host), std::move(reason));
}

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
  return std::ranges::all_of(last.substr(2), [](char c) { return text::hex_digit_value(c) >= 0; });
}

// UTS #46 non-transitional mapping, with the standard's UseSTD3ASCIIRules off: libidn2's
// STD3 mode drops the characters it disallows instead of failing ("a／b" would become "ab"),
// whereas without it they map to ASCII that the forbidden-code-point check then refuses.
Result<std::string> international_to_ascii(const std::string& domain) {
#ifdef AMBREL_HAVE_IDN2
  char* mapped = nullptr;
  const int rc = idn2_to_ascii_8z(domain.c_str(), &mapped, IDN2_NONTRANSITIONAL);
  const std::unique_ptr<char, decltype(&idn2_free)> owned(mapped, &idn2_free);
  if (rc != IDN2_OK || mapped == nullptr) {
    return host_error("the host name is not a valid international domain name");
  }
  return text::to_lower_ascii(mapped);
#else
  (void)domain;
  return host_error("host names that are not plain ASCII are not supported");
#endif
}

}  // namespace

bool international_hosts_supported() {
#ifdef AMBREL_HAVE_IDN2
  return true;
#else
  return false;
#endif
}

Result<std::string> parse_web_host(std::string_view raw_host) {
  if (raw_host.empty()) return host_error("the address has no host");
  if (raw_host.front() == '[') return host_error("IP address hosts are not supported");
  const std::string decoded = percent_decode(raw_host);
  if (!text::is_valid_utf8(decoded)) return host_error("the host is not valid UTF-8");
  if (has_forbidden_byte(decoded))
    return host_error("the host holds a character hosts may not hold");
  Result<std::string> mapped =
      is_ascii(decoded) ? text::to_lower_ascii(decoded) : international_to_ascii(decoded);
  if (!mapped) return mapped;
  const std::string& domain = *mapped;
  if (domain.empty()) return host_error("the address has no host");
  if (has_forbidden_byte(domain))
    return host_error("the host holds a character hosts may not hold");
  if (ends_in_number(domain)) return host_error("IP address hosts are not supported");
  return mapped;
}

}  // namespace ambrel::web
