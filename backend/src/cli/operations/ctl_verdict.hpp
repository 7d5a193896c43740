#pragma once
// When a block counts as in force for ambrelctl, and why a row is not as asked.
//
// The verdict is the status's, as the window reads it: one blocking value raises a flag, so
// a user who is not an administrator, whose writes under Software\Policies the registry
// refuses, still has the deep block through their own values (rows 4-8, 11 and 12). The
// strict verdict asks every row of the level to be exactly as `block` leaves it, for
// administrators who write the policy values themselves.
//
// The store's helpers fold the registry's answers away; what ambrelctl tells about a refused
// row it asks the registry for itself, here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/line/ctl_output.hpp"
#include "hive/hive.hpp"
#include "policy/block_levels.hpp"

namespace ambrel::cli {

// True when the flags show `level`: deep, all three; standard, the interface flag (whatever
// rows 9-12 hold); none, no flag at all.
[[nodiscard]] bool flags_show(policy::BlockLevel level, const policy::CopilotStatus& flags);

// The block the flags show (deep, standard or none), or nullopt when they show none of the
// three (a deep flag without the interface flag).
[[nodiscard]] std::optional<policy::BlockLevel> level_shown(const policy::CopilotStatus& flags);

// What a state asks of one row: to block, not to block, or nothing.
enum class Demand { blocking, not_blocking, either };

// `exact` is what block and unblock leave: the standard block also takes rows 9-12 away.
// check standard leaves them free.
[[nodiscard]] Demand demand_of(policy::BlockLevel level, const policy::PolicySetting& row,
                               bool exact);

// The rows (0-based) that fall short of `level`. An unreadable row falls short of every
// demand but "either".
[[nodiscard]] std::vector<std::size_t> rows_short_of(const policy::CatalogueReading& rows,
                                                     policy::BlockLevel level, bool exact);

// What the row holds when blocking, as the registry stores it (a 4-byte REG_DWORD, or a
// REG_SZ with its NUL).
[[nodiscard]] policy::StoredValue blocking_value(const policy::PolicySetting& row);

// True when the row lives under Software\Policies, which Windows lets only administrators
// and policies change.
[[nodiscard]] bool under_policies(const policy::PolicySetting& row);

// Writes `wanted` to the row again (or deletes it, for nullopt) with the calls the store
// makes, and answers what the registry said: the refused create, open, set or delete, or
// success (a missing key or value counts as deleted). For a row that did not take, so that
// its cause can be told.
[[nodiscard]] hive::RegResult retry_change(hive::Hive& hive, const policy::PolicySetting& row,
                                           const std::optional<policy::StoredValue>& wanted);

// True when the row's key exists and the registry will not open it to be changed (access
// denied): a value that only an administrator or a policy can set or remove. Writes nothing;
// a key that does not exist answers false.
[[nodiscard]] bool read_only_to_user(hive::Hive& hive, const policy::PolicySetting& row);

// Why a row is not as asked, after its change was tried again: "refused: read-only to you
// (access denied, error 5)", "refused: error N", or what else was seen.
[[nodiscard]] std::string refusal_words(const policy::PolicySetting& row, hive::RegResult answer);

// The closing note under refused rows when some were refused by access rights under
// Software\Policies: who can set or remove those values, then what follows for the block.
// `asked_to_set[n]` says whether the change was to set rows[n] (else to remove it); `level` is
// the level the change asked for (nullopt: values that are no level), `held` whether it is in
// force. A value the level sets stands in for nothing the user's own values do not give ("the
// block stands without it..."); one it removes keeps its part of the deep block on, or under
// unblock keeps Copilot blocked. Nothing when no such row was refused.
void explain_policy_refusals(const std::vector<std::size_t>& rows,
                             const std::vector<hive::RegResult>& answers,
                             const std::vector<bool>& asked_to_set,
                             std::optional<policy::BlockLevel> level, bool held, Output& err);

}  // namespace ambrel::cli
