#include "web/permissions.hpp"

#include <array>
#include <utility>

#include "config/app_settings.hpp"
#include "web/url_scope.hpp"

namespace ambrel::web {

namespace {

// The permissions a capability may name, each standing for a group of the catalogue's
// operations.
enum class PermissionId {
  core_default,
  opener_allow_open_url,
  opener_allow_open_path,
  opener_allow_reveal_item
};

constexpr bool permission_covers(PermissionId id, const OperationInfo& op) {
  switch (id) {
    case PermissionId::core_default:
      return op.in_core_default;
    case PermissionId::opener_allow_open_url:
      return op.operation == ShellOperation::opener_open_url;
    case PermissionId::opener_allow_open_path:
      return op.operation == ShellOperation::opener_open_path;
    case PermissionId::opener_allow_reveal_item:
      return op.operation == ShellOperation::opener_reveal_item;
  }
  return false;
}

struct PermissionEntry {
  PermissionId id;
  const UrlScope* scope;  // the address scope that travels with the grant, or nullptr
};

// A capability: permissions granted to the windows of one name, for pages of one origin
// kind. Nothing is denied and no scope applies to all operations.
struct Capability {
  std::string_view identifier;
  std::string_view window;  // matches exactly the window of this name
  CallerOrigin origin;
  std::array<PermissionEntry, 2> granted;
};

// The opener may open https addresses on the configured hosts, any path; nothing is denied.
// A configured pattern of any other form stops the build.
template <std::size_t... I>
consteval std::array<UrlPattern, sizeof...(I)> compile_allowed_patterns(
    std::index_sequence<I...> /*indices*/) {
  return {UrlPattern::from_literal(config::settings::allowed_url_patterns[I])...};
}

constexpr auto opener_allow_list = compile_allowed_patterns(
    std::make_index_sequence<config::settings::allowed_url_patterns.size()>{});

constexpr UrlScope opener_scope{opener_allow_list, {}};

// The program's only capability.
constexpr Capability program_capability{
    .identifier = "default",
    .window = config::settings::main_window.label,
    .origin = CallerOrigin::local,
    .granted = {{{PermissionId::core_default, nullptr},
                 {PermissionId::opener_allow_open_url, &opener_scope}}},
};

constexpr std::size_t count_grants(const Capability& capability) {
  std::size_t count = 0;
  for (const PermissionEntry& entry : capability.granted) {
    for (const OperationInfo& op : shell_operation_catalogue) {
      if (permission_covers(entry.id, op)) ++count;
    }
  }
  return count;
}

template <std::size_t N>
constexpr std::array<Grant, N> resolve(const Capability& capability) {
  std::array<Grant, N> grants{};
  std::size_t next = 0;
  for (const PermissionEntry& entry : capability.granted) {
    for (const OperationInfo& op : shell_operation_catalogue) {
      if (!permission_covers(entry.id, op)) continue;
      grants[next++] = Grant{op.operation, capability.window, capability.origin, entry.scope};
    }
  }
  return grants;
}

constexpr auto resolved_grants = resolve<count_grants(program_capability)>(program_capability);
constexpr PermissionSet resolved_set{resolved_grants};

}  // namespace

const PermissionSet& resolved_permissions() {
  return resolved_set;
}

PermissionDecision check_permission(const PermissionSet& set, ShellOperation op,
                                    std::string_view window_label, CallerOrigin origin) {
  for (const Grant& grant : set.grants()) {
    if (grant.operation == op && grant.window == window_label && grant.origin == origin) {
      return Admitted{grant.scope};
    }
  }
  return Refused{"The page is not allowed to use the operation \"" +
                 std::string(operation_name(op)) + "\"."};
}

CallDecision admit_page_call(const PermissionSet& set, std::string_view call_name,
                             std::string_view window_label, CallerOrigin origin) {
  if (!names_shell_operation(call_name)) return ProgramCommand{};
  const auto op = operation_from_name(call_name);
  if (!op) {
    return Refused{"The page is not allowed to use the operation \"" + shown_in_message(call_name) +
                   "\"."};
  }
  PermissionDecision decision = check_permission(set, *op, window_label, origin);
  if (auto* refused = std::get_if<Refused>(&decision)) return std::move(*refused);
  return AdmittedOperation{*op, std::get<Admitted>(decision).scope};
}

}  // namespace ambrel::web
