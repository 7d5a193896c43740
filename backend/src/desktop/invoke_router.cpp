/*
 * Decides what happens to one named call and produces its single answer. The public entry only
 * wraps the real routing in exception handling; the routing first asks the permission check for a
 * decision, then hands the call to the command handler or to the switch over shell operations,
 * which answers from the metadata, the window or the opener. Nothing here changes the router's own
 * members after construction, so calls depend on each other only through the window, the opener
 * and the command handler.
 */
#include "desktop/invoke_router.hpp"

#include <exception>
#include <utility>

#include "bridge/invoke_args.hpp"

namespace ambrel::desktop {
namespace {

// The text is compact and has its object members sorted by name. dump() throws on a string that is
// not valid UTF-8, which route() turns into a rejection.
std::string json_text(const nlohmann::json& value) {
  return value.dump();
}

bridge::Resolved resolved(const nlohmann::json& value) {
  return bridge::Resolved{json_text(value)};
}

// Shell operations take a JSON object; raw bytes are only meaningful to the program's commands.
std::variant<nlohmann::json, bridge::Rejected> json_arguments(std::string_view name,
                                                              const bridge::ArgumentPayload& args) {
  // Only the kind of payload is settled here; each operation checks the members it reads.
  if (const auto* json = std::get_if<nlohmann::json>(&args)) return *json;
  return bridge::Rejected{"invalid args for operation `" + std::string(name) +
                          "`: expected a JSON object, but raw bytes were sent"};
}

}  // namespace

InvokeRouter::InvokeRouter(bridge::CommandHandler commands, std::unique_ptr<UrlOpener> opener,
                           const web::PermissionSet& permissions, AppMetadata app)
    : commands_(std::move(commands)),
      opener_(std::move(opener)),
      permissions_(&permissions),
      app_(std::move(app)) {}

bridge::CommandAnswer InvokeRouter::route(std::string_view name,
                                          const bridge::ArgumentPayload& args, WindowHost& window,
                                          web::CallerOrigin origin) noexcept {
  try {
    return route_unchecked(name, args, window, origin);
  } catch (const std::exception& error) {
    return bridge::Rejected{"the call " + std::string(name) + " failed: " + error.what()};
  } catch (...) {
    return bridge::Rejected{"the call " + std::string(name) + " failed with an unknown error"};
  }
}

bridge::CommandAnswer InvokeRouter::route_unchecked(std::string_view name,
                                                    const bridge::ArgumentPayload& args,
                                                    WindowHost& window, web::CallerOrigin origin) {
  // Admission comes before the arguments are looked at, so a refused call gets the refusal text
  // even when its arguments are bad too.
  web::CallDecision decision = web::admit_page_call(*permissions_, name, window.label(), origin);
  if (auto* refused = std::get_if<web::Refused>(&decision))
    return bridge::Rejected{refused->message};
  // An empty handler and a handler that returns nullopt both mean that nobody knows the name, and
  // both end as not found.
  if (std::holds_alternative<web::ProgramCommand>(decision)) {
    // The program's own commands carry no permission entry: they are admitted as they are.
    std::optional<bridge::CommandAnswer> answer = commands_ ? commands_(name, args) : std::nullopt;
    if (answer) return std::move(*answer);
    return bridge::Rejected{bridge::command_not_found_text(name)};
  }
  // The two other outcomes have returned above, so the decision must hold an admitted operation
  // here; std::get would throw otherwise.
  const auto [op, scope] = std::get<web::AdmittedOperation>(decision);
  // The catalogue is indexed by the enumerator's value, so its entries must stay in the order of
  // the ShellOperation enumerators.
  const bool is_opener_op = web::shell_operation_catalogue[static_cast<std::size_t>(op)].area ==
                            web::OperationArea::opener;
  // This test must come before run_shell_operation, which uses opener_ without checking it. It
  // also precedes the argument check, so raw bytes sent to an absent opener are answered as not
  // found.
  if (is_opener_op && !opener_) return bridge::Rejected{bridge::command_not_found_text(name)};

  auto json = json_arguments(name, args);
  if (auto* rejected = std::get_if<bridge::Rejected>(&json)) return std::move(*rejected);
  return run_shell_operation(op, std::get<nlohmann::json>(json), scope, window);
}

// Cases that the shell answers itself return inside the switch; those that break out of it go to
// the opener. A new operation therefore needs a case of its own, or it would reach opener_, which
// may be null.
bridge::CommandAnswer InvokeRouter::run_shell_operation(web::ShellOperation op,
                                                        const nlohmann::json& args,
                                                        const web::UrlScope* scope,
                                                        WindowHost& window) {
  using Op = web::ShellOperation;
  const std::string_view name = web::operation_name(op);
  switch (op) {
    case Op::app_name:
      return resolved(app_.name);
    case Op::app_version:
      return resolved(app_.version);
    case Op::app_identifier:
      return resolved(app_.identifier);
    case Op::window_title:
      return resolved(window.title());
    case Op::window_scale_factor:
      return resolved(window.scale_factor());
    case Op::window_inner_size: {
      // MainWindow reports this size multiplied by the scale factor, while window_set_size takes
      // logical pixels. At scale 2 a window of 800 by 600 answers {"height":1200,"width":1600},
      // and a page that sends those numbers back doubles the window.
      const PixelSize size = window.inner_size();
      return resolved({{"width", size.width}, {"height", size.height}});
    }
    case Op::window_set_title: {
      auto title = bridge::read_text_member(args, name, "title");
      if (auto* rejected = std::get_if<bridge::Rejected>(&title)) return std::move(*rejected);
      window.set_title(std::get<std::string>(title));
      // Operations without a result resolve to JSON null, so the reply still carries a value.
      return resolved(nullptr);
    }
    case Op::window_set_size: {
      // Width is read first, so when both members are bad the rejection is about the width.
      auto width = bridge::read_int_member(args, name, "width");
      if (auto* rejected = std::get_if<bridge::Rejected>(&width)) return std::move(*rejected);
      auto height = bridge::read_int_member(args, name, "height");
      if (auto* rejected = std::get_if<bridge::Rejected>(&height)) return std::move(*rejected);
      // Zero is refused along with negative numbers: 800 by 0 is rejected and 1 by 1 passes. Both
      // are tested before the window is touched, so a rejected call changes nothing.
      if (std::get<int>(width) <= 0 || std::get<int>(height) <= 0) {
        return bridge::Rejected{"invalid args for operation `" + std::string(name) +
                                "`: width and height must be positive"};
      }
      window.set_inner_size({std::get<int>(width), std::get<int>(height)});
      return resolved(nullptr);
    }
    case Op::window_close:
      window.close();
      return resolved(nullptr);
    case Op::window_create:
      return bridge::Rejected{
          "this application has exactly one window; creating another is not supported"};
    case Op::opener_open_url:
    case Op::opener_open_path:
    case Op::opener_reveal_item:
      break;
  }
  // The scope found at admission travels with the call, for the opener to apply. nullopt from the
  // opener is answered as not found, like an unknown command.
  std::optional<bridge::CommandAnswer> answer = opener_->handle(op, args, scope);
  if (answer) return std::move(*answer);
  return bridge::Rejected{bridge::command_not_found_text(name)};
}

}  // namespace ambrel::desktop
