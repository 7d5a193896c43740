#pragma once
// Where one page call goes: the program's own commands go to the command handler without a
// permission check; the shell's own operations are checked against the permission set and
// then run by the shell or its plug-in; any other name is rejected as not found.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/call_contract.hpp"
#include "desktop/url_opener.hpp"
#include "desktop/window_host.hpp"
#include "web/permissions.hpp"
#include "web/shell_operations.hpp"

namespace ambrel::desktop {

// What the application's metadata operations answer.
struct AppMetadata {
  std::string name;
  std::string version;
  std::string identifier;
};

class InvokeRouter {
 public:
  // `opener` may be null (no plug-in installed): its operations are then not found.
  // `permissions` must outlive the router.
  InvokeRouter(bridge::CommandHandler commands, std::unique_ptr<UrlOpener> opener,
               const web::PermissionSet& permissions, AppMetadata app);

  // Answers one page call, exactly once. Never throws: a handler or operation that throws
  // becomes a rejection with a text that says so.
  [[nodiscard]] bridge::CommandAnswer route(std::string_view name,
                                            const bridge::ArgumentPayload& args, WindowHost& window,
                                            web::CallerOrigin origin) noexcept;

 private:
  [[nodiscard]] bridge::CommandAnswer route_unchecked(std::string_view name,
                                                      const bridge::ArgumentPayload& args,
                                                      WindowHost& window, web::CallerOrigin origin);
  [[nodiscard]] bridge::CommandAnswer run_shell_operation(web::ShellOperation op,
                                                          const nlohmann::json& args,
                                                          const web::UrlScope* scope,
                                                          WindowHost& window);

  bridge::CommandHandler commands_;
  std::unique_ptr<UrlOpener> opener_;
  const web::PermissionSet* permissions_;
  AppMetadata app_;
};

}  // namespace ambrel::desktop
