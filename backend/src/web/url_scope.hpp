#pragma once
// The address scope of the opener's open-a-web-address operation: which addresses may be
// handed to the system's default handler.

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "web/url_pattern.hpp"

namespace ambrel::web {

// The address is admitted; `normalized` is our serialisation of the parsed address, the
// only form that may be handed to the system (what was checked is what opens).
struct UrlAllowed {
  std::string normalized;
};

// The address is refused; `message` quotes it with control characters escaped.
struct UrlRefused {
  std::string message;
};

using UrlDecision = std::variant<UrlAllowed, UrlRefused>;

class UrlScope {
 public:
  // An address is admitted when it matches an entry of `allow` and none of `deny`. The
  // spans must outlive the scope (the program's scope is constant data).
  constexpr UrlScope(std::span<const UrlPattern> allow, std::span<const UrlPattern> deny)
      : allow_(allow), deny_(deny) {}

  [[nodiscard]] constexpr std::span<const UrlPattern> allow() const { return allow_; }
  [[nodiscard]] constexpr std::span<const UrlPattern> deny() const { return deny_; }

  // Parses `address` as a browser would and answers the normalised address when it matches.
  // Refuses an address that cannot be parsed, matches no allow entry or matches a deny
  // entry, and one whose normalised form would not read back as the same address.
  [[nodiscard]] UrlDecision check(std::string_view address) const;

 private:
  std::span<const UrlPattern> allow_;
  std::span<const UrlPattern> deny_;
};

// Outside text (an address, a call's name) as the shell's messages quote it, between double
// quotes: escaped by text::escape_for_display and cut after about 1000 bytes ("...").
[[nodiscard]] std::string shown_in_message(std::string_view text);

// The refusal text for `address`: "Opening the address "..." is not allowed.", with the
// address's control and invisible direction characters escaped and very long addresses cut.
[[nodiscard]] std::string url_refusal_text(std::string_view address);

}  // namespace ambrel::web
