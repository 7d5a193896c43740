#include "policy/block_levels.hpp"

#include <array>
#include <cstddef>

namespace ambrel::policy {
namespace {

bool is_standard_row(const PolicySetting& row) {
  return row.level == SettingLevel::both;
}

// Counted from the catalogue at compile time, so level_in_force follows when a deep row is added
// or dropped.
constexpr std::size_t deep_row_count = [] {
  std::size_t count = 0;
  for (const PolicySetting& row : policy_catalogue) count += row.level == SettingLevel::deep_only;
  return count;
}();

Status write_blocking_data(Hive& hive, const PolicySetting& row) {
  if (const auto* text = std::get_if<std::string_view>(&row.blocking)) {
    return write_text(hive, row.key_path, row.value_name, *text);
  }
  // The data is either text or a number; std::get would throw on a third kind, so a new kind needs
  // its own branch here and in holds_blocking_data.
  return write_dword(hive, row.key_path, row.value_name, std::get<std::uint32_t>(row.blocking));
}

// The flag a row feeds, within `status`.
bool& flag_of(CopilotStatus& status, StatusFlag flag) {
  switch (flag) {
    case StatusFlag::data_blocked:
      return status.data_blocked;
    case StatusFlag::telemetry_blocked:
      return status.telemetry_blocked;
    case StatusFlag::ui_blocked:
      break;
  }
  // The interface flag is also the fallback, so the function has a reference to return for every
  // input.
  return status.ui_blocked;
}

bool holds_blocking_data(const PolicySetting& row, const StoredValue& value) {
  if (const auto* text = std::get_if<std::string_view>(&row.blocking)) {
    return text_of(value) == *text;
  }
  return dword_of(value) == std::get<std::uint32_t>(row.blocking);
}

// True when the row already holds its blocking data, so that writing it would change nothing.
// A value that cannot be read is not known to hold it, and is written.
bool holds_blocking_data_now(Hive& hive, const PolicySetting& row) {
  const ValueReading reading = inspect_value(hive, row.key_path, row.value_name);
  return reading.state == ReadState::present && holds_blocking_data(row, reading.value);
}

// Deletes the row's value unless it is known to be absent: a value that is not there needs no
// deletion, which a key its user may only read would refuse.
void delete_unless_absent(Hive& hive, const PolicySetting& row) {
  if (inspect_value(hive, row.key_path, row.value_name).state == ReadState::absent) return;
  delete_value(hive, row.key_path, row.value_name);
}

CopilotStatus status_after_change(Hive& hive) {
  CopilotStatus status = read_status(hive);
  status.needs_restart = true;
  return status;
}

}  // namespace

std::string_view block_level_name(BlockLevel level) {
  switch (level) {
    case BlockLevel::standard:
      return "standard";
    case BlockLevel::deep:
      return "deep";
    case BlockLevel::none:
      break;
  }
  return "none";
}

std::optional<BlockLevel> parse_block_level(std::string_view text) {
  // Names are compared through block_level_name, so a new level must be added to this list as well
  // as to that switch.
  for (const BlockLevel level : {BlockLevel::none, BlockLevel::standard, BlockLevel::deep}) {
    if (text == block_level_name(level)) return level;
  }
  return std::nullopt;
}

CatalogueReading read_catalogue(Hive& hive) {
  CatalogueReading rows;
  // Rows are read in read_order but stored at their catalogue index. status_of and level_in_force
  // rely on this when they pair rows[i] with policy_catalogue[i].
  for (const std::size_t i : read_order) {
    const PolicySetting& row = policy_catalogue[i];
    rows[i].reading = inspect_value(hive, row.key_path, row.value_name);
    rows[i].blocking = rows[i].reading.state == ReadState::present &&
                       holds_blocking_data(row, rows[i].reading.value);
  }
  return rows;
}

bool any_unreadable(const CatalogueReading& rows) {
  for (const RowReading& row : rows) {
    if (row.reading.state == ReadState::unreadable) return true;
  }
  return false;
}

CopilotStatus status_of(const CatalogueReading& rows) {
  CopilotStatus status;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool& flag = flag_of(status, policy_catalogue[i].feeds);
    // One blocking row is enough to raise its flag, so a raised flag does not prove a complete
    // block; level_in_force tells that.
    flag = flag || rows[i].blocking;
  }
  return status;
}

std::size_t blocking_count(const CatalogueReading& rows) {
  std::size_t count = 0;
  for (const RowReading& row : rows) count += row.blocking ? 1 : 0;
  return count;
}

std::optional<BlockLevel> level_in_force(const CatalogueReading& rows) {
  std::size_t standard = 0;
  std::size_t deep = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].blocking) continue;
    ++(is_standard_row(policy_catalogue[i]) ? standard : deep);
  }
  if (standard + deep == 0) return BlockLevel::none;
  if (standard + deep == rows.size()) return BlockLevel::deep;
  // With eight standard and four deep rows, 8 + 4 = 12 means standard. Seven standard rows give
  // 11, a partial block, and a single blocking deep row rules the level out.
  if (deep == 0 && standard + deep_row_count == rows.size()) return BlockLevel::standard;
  return std::nullopt;
}

CopilotStatus read_status(Hive& hive) {
  return status_of(read_catalogue(hive));
}

Result<CopilotStatus> apply_block_level(Hive& hive, BlockLevel level) {
  if (level == BlockLevel::none) return remove_block(hive);
  // A row that already holds what the level asks is not written again: in a key its user may
  // only read (a block an administrator set), the write would be refused although the row is
  // as asked. Such a row counts as written.
  int in_place = 0;
  std::optional<long long> last_refusal;
  for (const PolicySetting& row : policy_catalogue) {
    if (!is_standard_row(row)) continue;
    if (holds_blocking_data_now(hive, row)) {
      ++in_place;
      continue;
    }
    const Status stored = write_blocking_data(hive, row);
    if (stored) {
      ++in_place;
    } else {
      last_refusal = stored.error().system_code;
    }
  }
  if (in_place == 0) {
    return fail("write the standard block", std::string(could_not_write_text), last_refusal);
  }

  for (const PolicySetting& row : policy_catalogue) {
    if (is_standard_row(row)) continue;
    if (level != BlockLevel::deep) {
      delete_unless_absent(hive, row);
    } else if (!holds_blocking_data_now(hive, row)) {
      (void)write_blocking_data(hive, row);
    }
  }
  // A hive that keeps its values in a file may be unable to store any change (a read-only
  // file or folder): then only the writes that changed nothing succeeded, nothing was written,
  // and a success would tell the page to restart Excel for a change that never happened.
  if (const auto fault = hive.fault(); fault && !fault->unreadable) {
    return fail("store the block", std::string(could_not_write_text));
  }
  return status_after_change(hive);
}

CopilotStatus remove_block(Hive& hive) {
  for (const PolicySetting& row : policy_catalogue) delete_unless_absent(hive, row);
  return status_after_change(hive);
}

}  // namespace ambrel::policy
