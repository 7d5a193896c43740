#include "cli/operations/ctl_verdict.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "cli/line/ctl_format.hpp"
#include "hive/unique_key.hpp"
#include "text/ascii.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::cli {

using hive::RegResult;
using policy::BlockLevel;
using policy::PolicySetting;

bool flags_show(BlockLevel level, const policy::CopilotStatus& flags) {
  switch (level) {
    case BlockLevel::deep:
      return flags.ui_blocked && flags.data_blocked && flags.telemetry_blocked;
    case BlockLevel::standard:
      return flags.ui_blocked;
    case BlockLevel::none:
      break;
  }
  return !flags.ui_blocked && !flags.data_blocked && !flags.telemetry_blocked;
}

std::optional<BlockLevel> level_shown(const policy::CopilotStatus& flags) {
  for (const BlockLevel level : {BlockLevel::deep, BlockLevel::standard, BlockLevel::none}) {
    if (flags_show(level, flags)) return level;
  }
  return std::nullopt;
}

Demand demand_of(BlockLevel level, const PolicySetting& row, bool exact) {
  if (level == BlockLevel::none) return Demand::not_blocking;
  if (level == BlockLevel::deep || row.level == policy::SettingLevel::both) {
    return Demand::blocking;
  }
  return exact ? Demand::not_blocking : Demand::either;
}

std::vector<std::size_t> rows_short_of(const policy::CatalogueReading& rows, BlockLevel level,
                                       bool exact) {
  std::vector<std::size_t> short_rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Demand demand = demand_of(level, policy::policy_catalogue[i], exact);
    if (demand == Demand::either) continue;
    const bool unreadable = rows[i].reading.state == policy::ReadState::unreadable;
    if (unreadable || rows[i].blocking != (demand == Demand::blocking)) short_rows.push_back(i);
  }
  return short_rows;
}

policy::StoredValue blocking_value(const PolicySetting& row) {
  if (const auto* text = std::get_if<std::string_view>(&row.blocking)) {
    return policy::text_value(*text);
  }
  return policy::dword_value(std::get<std::uint32_t>(row.blocking));
}

bool under_policies(const PolicySetting& row) {
  constexpr std::string_view policies = R"(Software\Policies\)";
  return row.key_path.size() > policies.size() &&
         text::equal_ignoring_ascii_case(row.key_path.substr(0, policies.size()), policies);
}

RegResult retry_change(hive::Hive& hive, const PolicySetting& row,
                       const std::optional<policy::StoredValue>& wanted) {
  if (wanted) {
    const Status written = policy::write_stored_value(hive, row.key_path, row.value_name, *wanted);
    return written ? RegResult::success : hive::registry_status(written.error());
  }
  const auto key = hive::open_key(hive, row.key_path, hive::KeyAccess::set_value);
  if (!key) {
    const RegResult refused = hive::registry_status(key.error());
    return refused == RegResult::file_not_found ? RegResult::success : refused;
  }
  const RegResult deleted = hive.delete_value(key->get(), text::utf8_to_utf16(row.value_name));
  return deleted == RegResult::file_not_found ? RegResult::success : deleted;
}

bool read_only_to_user(hive::Hive& hive, const PolicySetting& row) {
  const auto key = hive::open_key(hive, row.key_path, hive::KeyAccess::set_value);
  return !key && hive::registry_status(key.error()) == RegResult::access_denied;
}

std::string refusal_words(const PolicySetting& row, RegResult answer) {
  if (answer == RegResult::success) {
    return "written again, but the registry gives it back otherwise";
  }
  if (answer == RegResult::access_denied && under_policies(row)) {
    return "refused: read-only to you (" + describe_failure(answer) + ")";
  }
  return "refused: " + describe_failure(answer);
}

namespace {

std::string consequence_words(std::optional<BlockLevel> level, bool held, bool set_refused,
                              bool removal_refused) {
  if (!level) return "";
  if (*level == BlockLevel::none) return held ? "" : "while it is set, Copilot stays blocked";
  std::string words;
  if (set_refused && held) words = "the block stands without it through your own values";
  if (removal_refused) {
    if (!words.empty()) words += "; ";
    words += "while a value of the deep block is set, that part of the deep block stays on";
  }
  return words;
}

}  // namespace

void explain_policy_refusals(const std::vector<std::size_t>& rows,
                             const std::vector<RegResult>& answers,
                             const std::vector<bool>& asked_to_set, std::optional<BlockLevel> level,
                             bool held, Output& err) {
  bool set_refused = false;
  bool removal_refused = false;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    if (answers[n] != RegResult::access_denied ||
        !under_policies(policy::policy_catalogue[rows[n]])) {
      continue;
    }
    (asked_to_set[n] ? set_refused : removal_refused) = true;
  }
  if (!set_refused && !removal_refused) return;
  err << "ambrelctl: only an administrator or a policy (group policy, Intune, Cloud Policy) can "
         "set or remove a value under Software\\Policies";
  const std::string consequence = consequence_words(level, held, set_refused, removal_refused);
  if (!consequence.empty()) err << "; " << consequence;
  err << ".\n";
}

}  // namespace ambrel::cli
