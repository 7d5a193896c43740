#include "cli/operations/ctl_account.hpp"

#include <array>

#include "cli/operations/ctl_commands.hpp"
#include "text/ascii.hpp"
#include "text/escape.hpp"

namespace ambrel::cli {
namespace {

// LocalSystem, LocalService, NetworkService.
constexpr std::array<std::string_view, 3> service_sids = {"S-1-5-18", "S-1-5-19", "S-1-5-20"};

// Authorities whose accounts are services or virtual accounts: NT SERVICE\*, IIS APPPOOL\*,
// NT VIRTUAL MACHINE\*, Window Manager\DWM-*, Font Driver Host\UMFD-*.
constexpr std::array<std::string_view, 5> service_prefixes = {"S-1-5-80-", "S-1-5-82-", "S-1-5-83-",
                                                              "S-1-5-90-", "S-1-5-96-"};

// "DOMAIN\name", each part escaped on its own: neither may hold a backslash, so the one
// between them is the name's own.
std::string shown_account_name(std::string_view name) {
  const std::size_t split = name.find('\\');
  if (split == std::string_view::npos) return text::escape_for_display(name);
  return text::escape_for_display(name.substr(0, split)) + '\\' +
         text::escape_for_display(name.substr(split + 1));
}

}  // namespace

AccountKind classify_account(std::string_view sid) {
  for (const std::string_view service : service_sids) {
    if (text::equal_ignoring_ascii_case(sid, service)) return AccountKind::service;
  }
  for (const std::string_view prefix : service_prefixes) {
    if (sid.size() > prefix.size() &&
        text::equal_ignoring_ascii_case(sid.substr(0, prefix.size()), prefix)) {
      return AccountKind::service;
    }
  }
  return AccountKind::user;
}

bool works_on_user_values(const Operation& operation) {
  return std::visit(Overloaded{
                        // A look at whichever hive this is, and one page command as asked.
                        [](const AuditRequest&) { return false; },
                        [](const CallRequest&) { return false; },
                        [](const auto& request) { return request.hive_use != HiveUse::none; },
                    },
                    operation);
}

std::optional<int> refuse_service_account(const Request& request,
                                          const std::optional<AccountIdentity>& account,
                                          Output& err) {
  if (!account || request.allow_service_account || !works_on_user_values(request.operation)) {
    return std::nullopt;
  }
  if (classify_account(account->sid) != AccountKind::service) return std::nullopt;
  const std::string sid = text::escape_for_display(account->sid);
  const std::string who =
      account->name.empty() ? sid : shown_account_name(account->name) + " (" + sid + ")";
  err << "ambrelctl: this runs as " << who
      << ", a service account: its HKEY_CURRENT_USER is that account's own hive, which no "
         "user's Excel reads. Nothing was read or changed.\n"
         "Run ambrelctl in the signed-in user's context:\n"
         "  logon script: assign it as a user logon script (User Configuration > Policies > "
         "Windows Settings > Scripts (Logon/Logoff) > Logon), not a computer startup script\n"
         "  device-management script: run it as the signed-in user (Intune: \"Run this script "
         "using the logged-on credentials\" = Yes)\n"
         "To work on this account's own hive anyway, give --allow-service-account.\n";
  return exit_usage;
}

}  // namespace ambrel::cli
