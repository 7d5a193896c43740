#pragma once
// What the page may call beyond the program's own commands. The program's one capability is
// resolved at build time into a set of grants; every page call to a shell operation is
// checked against that set.

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "web/shell_operations.hpp"
#include "web/url_scope.hpp"

namespace ambrel::web {

// local: the calling page was served by the program from its page origin.
enum class CallerOrigin { local, remote };

// The call is admitted; `scope` is the grant's address scope, or nullptr when it has none.
struct Admitted {
  const UrlScope* scope;
};

// The call is refused; `message` names the operation.
struct Refused {
  std::string message;
};

using PermissionDecision = std::variant<Admitted, Refused>;

// One resolved grant: `operation`, for the window named `window` and pages of `origin`.
struct Grant {
  ShellOperation operation;
  std::string_view window;
  CallerOrigin origin;
  const UrlScope* scope;
};

// The grants the shell checks at run time; immutable, read without locks.
class PermissionSet {
 public:
  constexpr explicit PermissionSet(std::span<const Grant> grants) : grants_(grants) {}
  [[nodiscard]] constexpr std::span<const Grant> grants() const { return grants_; }

 private:
  std::span<const Grant> grants_;
};

// The program's permission set, resolved from its one capability when the program was built.
[[nodiscard]] const PermissionSet& resolved_permissions();

// Admits `op` when a grant of `set` names it for the window `window_label` and pages of
// `origin`; refuses it otherwise.
[[nodiscard]] PermissionDecision check_permission(const PermissionSet& set, ShellOperation op,
                                                  std::string_view window_label,
                                                  CallerOrigin origin);

// A call to one of the program's own commands: handed to the command handler without a
// check (which rejects a name it does not know).
struct ProgramCommand {};

// A shell operation that passed the check, with the grant's address scope (or nullptr).
struct AdmittedOperation {
  ShellOperation operation;
  const UrlScope* scope;
};

using CallDecision = std::variant<ProgramCommand, AdmittedOperation, Refused>;

// Routes one page call by the name the bridge sent: names of the shell ("core:...",
// "plugin:...") are checked with `check_permission`, and refused when the shell offers no
// such operation; every other name is a program command.
[[nodiscard]] CallDecision admit_page_call(const PermissionSet& set, std::string_view call_name,
                                           std::string_view window_label, CallerOrigin origin);

}  // namespace ambrel::web
