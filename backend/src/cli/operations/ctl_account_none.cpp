// Builds without the Windows registry: the simulated hive belongs to whoever runs the
// program, so there is no account to tell apart.
#include "cli/operations/ctl_account.hpp"

namespace ambrel::cli {

std::optional<AccountIdentity> process_account() {
  return std::nullopt;
}

}  // namespace ambrel::cli
