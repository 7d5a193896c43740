#pragma once
// The account ambrelctl runs as. HKEY_CURRENT_USER is the hive of the process's account, so
// a script that a device-management tool runs as SYSTEM (its default) would read and change
// the system account's own hive, which no user's Excel reads, and report success. Commands
// that work on the user's values refuse to run as such an account unless told to.

#include <optional>
#include <string>
#include <string_view>

#include "cli/line/ctl_arguments.hpp"
#include "cli/line/ctl_output.hpp"

namespace ambrel::cli {

// Who the process runs as: the account's security identifier ("S-1-5-18") and, when it could
// be looked up, its name ("NT AUTHORITY\SYSTEM").
struct AccountIdentity {
  std::string sid;
  std::string name;
};

enum class AccountKind {
  user,     // a person's account (local, domain or cloud), or one this program has no name for
  service,  // LocalSystem, LocalService, NetworkService, or a service or virtual account
};

// The kind of the account with this security identifier (as ConvertSidToStringSid writes it,
// letters in either case).
[[nodiscard]] AccountKind classify_account(std::string_view sid);

// The account of this process; nullopt where there is no such notion (builds without the
// Windows registry) or it could not be had.
[[nodiscard]] std::optional<AccountIdentity> process_account();

// True for the commands that read or change the signed-in user's values: each one that uses
// the hive but audit and call, that is status, check, block, unblock, export current and
// import.
[[nodiscard]] bool works_on_user_values(const Operation& operation);

// exit_usage, with the reason and what to do on `err`, when `request` would work on the
// user's values as a service account and --allow-service-account was not given; nullopt when
// it may run.
[[nodiscard]] std::optional<int> refuse_service_account(
    const Request& request, const std::optional<AccountIdentity>& account, Output& err);

}  // namespace ambrel::cli
