#include "desktop/navigation_policy.hpp"

#include "desktop/page_channel.hpp"

namespace ambrel::desktop {
namespace {

// "http://127.0.0.1:" followed by a port number and the path, as the web view writes it.
bool is_loopback_http(std::string_view address) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!address.starts_with(prefix)) return false;
  std::string_view rest = address.substr(prefix.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  return digits > 0 && digits <= 5 && digits < rest.size() && rest[digits] == '/';
}

}  // namespace

bool may_load(std::string_view address, std::string_view page_origin, bool loopback_for_tests) {
  if (caller_origin(address, page_origin) == web::CallerOrigin::local) return true;
  return loopback_for_tests && is_loopback_http(address);
}

}  // namespace ambrel::desktop
