#pragma once
// The URL opener plug-in: opens web addresses (and, where granted, files and folders) with
// the system's default handler. It is the shell's one plug-in slot.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "bridge/call_contract.hpp"
#include "desktop/launcher.hpp"
#include "web/shell_operations.hpp"

namespace ambrel::web {
class UrlScope;
}

namespace ambrel::desktop {

class UrlOpener {
 public:
  explicit UrlOpener(std::unique_ptr<Launcher> launcher);

  // The script that adds the opener section to the bridge object.
  [[nodiscard]] std::string_view bridge_script() const;

  // Runs one of the opener's operations, already admitted by the permission check, with the
  // grant's address scope (null when the grant has none). Returns nullopt when `op` is not an
  // opener operation. An address outside the scope is refused with the scope's text, which
  // quotes the address; only the scope's normalised form of an address reaches the system.
  [[nodiscard]] std::optional<bridge::CommandAnswer> handle(web::ShellOperation op,
                                                            const nlohmann::json& args,
                                                            const web::UrlScope* scope);

 private:
  [[nodiscard]] bridge::CommandAnswer open_url(const nlohmann::json& args,
                                               const web::UrlScope* scope);
  [[nodiscard]] bridge::CommandAnswer open_path(const nlohmann::json& args);
  [[nodiscard]] bridge::CommandAnswer reveal_item(const nlohmann::json& args);

  std::unique_ptr<Launcher> launcher_;
};

}  // namespace ambrel::desktop
