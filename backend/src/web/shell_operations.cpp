/*
 * Looks up the shell's operation catalogue in both directions: from operation to name by direct
 * index, from name to operation by a linear search. The direct index holds because static
 * assertions tie each row's position to its enumerator's value.
 */
#include "web/shell_operations.hpp"

#include <algorithm>

namespace ambrel::web {

namespace {

// The catalogue lists every operation once, in the enumeration's order, so that an
// operation indexes its own row.
constexpr bool catalogue_is_in_order() {
  for (std::size_t i = 0; i < shell_operation_catalogue.size(); ++i) {
    if (static_cast<std::size_t>(shell_operation_catalogue[i].operation) != i) return false;
  }
  return true;
}
static_assert(catalogue_is_in_order());
// The order check alone would accept a catalogue cut short at its end; comparing 13 rows with the
// last enumerator's value, 12, plus one rules that out.
static_assert(shell_operation_catalogue.size() ==
              static_cast<std::size_t>(ShellOperation::opener_reveal_item) + 1);

}  // namespace

std::string_view operation_name(ShellOperation op) {
  const auto index = static_cast<std::size_t>(op);
  if (index >= shell_operation_catalogue.size()) return {};
  return shell_operation_catalogue[index].name;
}

std::optional<ShellOperation> operation_from_name(std::string_view name) {
  const auto row = std::ranges::find(shell_operation_catalogue, name, &OperationInfo::name);
  if (row == shell_operation_catalogue.end()) return std::nullopt;
  return row->operation;
}

bool names_shell_operation(std::string_view name) {
  return name.starts_with("core:") || name.starts_with("plugin:");
}

}  // namespace ambrel::web
