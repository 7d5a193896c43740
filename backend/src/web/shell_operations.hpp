#pragma once
// The shell's own operations, as data: what the page's bridge may call besides the program's
// commands. The permission set is resolved against this catalogue at build time.

#include <array>
#include <optional>
#include <string_view>

namespace ambrel::web {

enum class ShellOperation {
  app_name,
  app_version,
  app_identifier,
  window_title,
  window_scale_factor,
  window_inner_size,
  window_set_title,
  window_set_size,
  window_close,
  window_create,
  opener_open_url,
  opener_open_path,
  opener_reveal_item,
};

// The part of the shell that offers an operation.
enum class OperationArea { core_app, core_window, opener };

struct OperationInfo {
  ShellOperation operation;
  std::string_view name;  // as the page's bridge addresses it
  OperationArea area;
  // Part of the shell's default set of core operations. Only queries are: nothing that
  // moves, resizes, retitles, closes or creates a window.
  bool in_core_default;
};

inline constexpr std::array<OperationInfo, 13> shell_operation_catalogue{{
    {ShellOperation::app_name, "core:app|name", OperationArea::core_app, true},
    {ShellOperation::app_version, "core:app|version", OperationArea::core_app, true},
    {ShellOperation::app_identifier, "core:app|identifier", OperationArea::core_app, true},
    {ShellOperation::window_title, "core:window|title", OperationArea::core_window, true},
    {ShellOperation::window_scale_factor, "core:window|scale_factor", OperationArea::core_window,
     true},
    {ShellOperation::window_inner_size, "core:window|inner_size", OperationArea::core_window, true},
    {ShellOperation::window_set_title, "core:window|set_title", OperationArea::core_window, false},
    {ShellOperation::window_set_size, "core:window|set_size", OperationArea::core_window, false},
    {ShellOperation::window_close, "core:window|close", OperationArea::core_window, false},
    {ShellOperation::window_create, "core:window|create", OperationArea::core_window, false},
    {ShellOperation::opener_open_url, "plugin:opener|open_url", OperationArea::opener, false},
    {ShellOperation::opener_open_path, "plugin:opener|open_path", OperationArea::opener, false},
    {ShellOperation::opener_reveal_item, "plugin:opener|reveal_item_in_dir", OperationArea::opener,
     false},
}};

// The name the page's bridge uses for `op`, e.g. "core:window|set_title".
[[nodiscard]] std::string_view operation_name(ShellOperation op);

// The operation the bridge name stands for, or nullopt when the shell offers none by that name.
[[nodiscard]] std::optional<ShellOperation> operation_from_name(std::string_view name);

// True when `name` addresses the shell itself ("core:..." or "plugin:..."), whether or not
// the shell offers such an operation. Every other name is one of the program's commands.
[[nodiscard]] bool names_shell_operation(std::string_view name);

}  // namespace ambrel::web
