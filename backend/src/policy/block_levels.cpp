#include "policy/block_levels.hpp"

#include <array>
#include <cstddef>

namespace ambrel::policy {
namespace {

bool is_standard_row(const PolicySetting& row) {
  return row.level == SettingLevel::both;
}

constexpr std::size_t deep_row_count = [] {
  std::size_t count = 0;
  for (const PolicySetting& row : policy_catalogue) count += row.level == SettingLevel::deep_only;
  return count;
}();

bool write_blocking_data(Hive& hive, const PolicySetting& row) {
  if (row.kind == SettingKind::text) {
    return write_text(hive, row.key_path, row.value_name, row.blocking_text);
  }
  return write_dword(hive, row.key_path, row.value_name, row.blocking_number);
}

// The flag a row feeds, within `status`.
bool& flag_of(CopilotStatus& status, StatusFlag flag) {
  switch (flag) {
    case StatusFlag::data_blocked:
      return status.dataBlocked;
    case StatusFlag::telemetry_blocked:
      return status.telemetryBlocked;
    case StatusFlag::ui_blocked:
      break;
  }
  return status.uiBlocked;
}

CopilotStatus status_after_change(Hive& hive) {
  CopilotStatus status = read_status(hive);
  status.needsRestart = true;
  return status;
}

}  // namespace

std::optional<BlockLevel> parse_block_level(std::string_view text) {
  if (text == "standard") return BlockLevel::standard;
  if (text == "deep") return BlockLevel::deep;
  return std::nullopt;
}

bool holds_blocking_data(const PolicySetting& row, const StoredValue& value) {
  if (row.kind == SettingKind::text) return text_of(value) == row.blocking_text;
  return dword_of(value) == row.blocking_number;
}

CatalogueReading read_catalogue(Hive& hive) {
  CatalogueReading rows;
  for (std::size_t i = 0; i < policy_catalogue.size(); ++i) {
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
    flag = flag || rows[i].blocking;
  }
  return status;
}

std::size_t blocking_count(const CatalogueReading& rows) {
  std::size_t count = 0;
  for (const RowReading& row : rows) count += row.blocking ? 1 : 0;
  return count;
}

LevelInForce level_in_force(const CatalogueReading& rows) {
  std::size_t standard = 0;
  std::size_t deep = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].blocking) continue;
    ++(is_standard_row(policy_catalogue[i]) ? standard : deep);
  }
  if (standard + deep == 0) return LevelInForce::none;
  if (standard + deep == rows.size()) return LevelInForce::deep;
  if (deep == 0 && standard + deep_row_count == rows.size()) return LevelInForce::standard;
  return LevelInForce::partial;
}

bool row_matches(Hive& hive, const PolicySetting& row) {
  if (row.kind == SettingKind::text) {
    return read_text(hive, row.key_path, row.value_name) == row.blocking_text;
  }
  return read_dword(hive, row.key_path, row.value_name) == row.blocking_number;
}

CopilotStatus read_status(Hive& hive) {
  // The standard rows first, then each flag's pair of deep rows: 9 and 11, then 10 and 12.
  static constexpr std::array<std::size_t, 12> read_order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11};
  CopilotStatus status;
  for (const std::size_t index : read_order) {
    const PolicySetting& row = policy_catalogue[index];
    const bool matches = row_matches(hive, row);
    flag_of(status, row.feeds) = flag_of(status, row.feeds) || matches;
  }
  return status;
}

ApplyOutcome apply_block_level(Hive& hive, BlockLevel level) {
  int written = 0;
  for (const PolicySetting& row : policy_catalogue) {
    if (is_standard_row(row) && write_blocking_data(hive, row)) ++written;
  }
  if (written == 0) return std::string(could_not_write_text);

  for (const PolicySetting& row : policy_catalogue) {
    if (is_standard_row(row)) continue;
    if (level == BlockLevel::deep) {
      (void)write_blocking_data(hive, row);
    } else {
      delete_value(hive, row.key_path, row.value_name);
    }
  }
  return status_after_change(hive);
}

CopilotStatus remove_block(Hive& hive) {
  for (const PolicySetting& row : policy_catalogue) {
    delete_value(hive, row.key_path, row.value_name);
  }
  return status_after_change(hive);
}

}  // namespace ambrel::policy
