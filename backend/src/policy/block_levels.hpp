#pragma once
// The three store operations over the policy catalogue: read the status, apply a block
// level, remove the block. The registry is their only state; each reads it afresh.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "policy/hive_names.hpp"
#include "policy/registry_values.hpp"

namespace ambrel::policy {

// Which blocks are in force. The first three flags come from the registry; needs_restart is
// true only in the answers of the operations that write or delete values.
struct CopilotStatus {
  bool ui_blocked = false;
  bool data_blocked = false;
  bool telemetry_blocked = false;
  bool needs_restart = false;
  friend bool operator==(const CopilotStatus&, const CopilotStatus&) = default;
};

// A block level, as the twelve values hold it: none (no value blocking), standard (rows 1-8
// blocking, rows 9-12 not) or deep (all twelve blocking).
enum class BlockLevel { none, standard, deep };

// The level's name: "none", "standard" or "deep".
[[nodiscard]] std::string_view block_level_name(BlockLevel level);

// The level named exactly "none", "standard" or "deep", byte for byte; nullopt for any other
// text.
[[nodiscard]] std::optional<BlockLevel> parse_block_level(std::string_view text);

// The error text of apply_block_level when no write of the standard block succeeded.
inline constexpr std::string_view could_not_write_text =
    "Could not write any Copilot settings. Check your permissions.";

// The order in which the twelve rows are read, as catalogue indexes: flag by flag (the
// interface rows 1-8, then the content rows 9 and 11, then the telemetry rows 10 and 12),
// catalogue order within a flag. It follows from the rows' own flags.
inline constexpr std::array<std::size_t, policy_catalogue.size()> read_order = [] {
  std::array<std::size_t, policy_catalogue.size()> order{};
  std::size_t next = 0;
  for (const StatusFlag flag :
       {StatusFlag::ui_blocked, StatusFlag::data_blocked, StatusFlag::telemetry_blocked}) {
    for (std::size_t i = 0; i < policy_catalogue.size(); ++i) {
      if (policy_catalogue[i].feeds == flag) order[next++] = i;
    }
  }
  return order;
}();

// One catalogue row as the registry holds it, read once.
struct RowReading {
  ValueReading reading;
  // Present and holding exactly the row's blocking data: for a number row a 4-byte REG_DWORD
  // (or big-endian) equal to it, for a text row the exact text. An unreadable row is not.
  bool blocking = false;
};

// The twelve rows, in catalogue order.
using CatalogueReading = std::array<RowReading, policy_catalogue.size()>;

// Reads each of the twelve values once, in read_order, telling absent from unreadable.
// Writes nothing.
[[nodiscard]] CatalogueReading read_catalogue(Hive& hive);

// True when any row could not be read.
[[nodiscard]] bool any_unreadable(const CatalogueReading& rows);

// The flags read_status would give for these rows (needs_restart false); an unreadable row
// counts as not blocking.
[[nodiscard]] CopilotStatus status_of(const CatalogueReading& rows);

// The block level the rows are exactly at, or nullopt when they are at none of the three (a
// partial block: some rows blocking, but not as a level has them).
[[nodiscard]] std::optional<BlockLevel> level_in_force(const CatalogueReading& rows);

// How many rows are blocking.
[[nodiscard]] std::size_t blocking_count(const CatalogueReading& rows);

// The status from all twelve values, each read once in read_order, with needs_restart false.
// Cannot fail.
[[nodiscard]] CopilotStatus read_status(Hive& hive);

// Writes rows 1-8, then for deep writes rows 9-12 and for standard deletes them, and answers
// the status with needs_restart true. A row that already holds its blocking data is not
// written again, and a value already absent is not deleted: a level already in force changes
// nothing, also in keys its user may only read. Fails with could_not_write_text (and the
// registry's status of the last refusal), touching nothing more, only when none of rows 1-8
// held its data already and every write of them was refused, or when the hive says it could
// not store a change (HiveFault, not unreadable); other failures are silent and show in the
// status. Level none is remove_block.
[[nodiscard]] Result<CopilotStatus> apply_block_level(Hive& hive, BlockLevel level);

// Deletes all twelve values (their keys stay; a value already absent is left alone) and
// answers the status with needs_restart true. Cannot fail; failed deletions are ignored.
[[nodiscard]] CopilotStatus remove_block(Hive& hive);

}  // namespace ambrel::policy
