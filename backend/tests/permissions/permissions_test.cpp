/*
 * Tests how a call from a page is judged. A single operation is first checked against the resolved
 * grants by operation, window label and origin; a call given by its text name is then sorted into
 * a command of the program, an admitted operation or a refusal. Between the two, the grants are
 * counted and the address scope that comes with an admitted operation is inspected. The tests
 * share resolved_permissions(), so one change to the configured set can show up in several of
 * them.
 */
#include "web/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "config/app_settings.hpp"

namespace ambrel::web {
namespace {

struct PermissionCase {
  ShellOperation operation;
  const char* window;
  CallerOrigin origin;
  bool admitted;
};

// GoogleTest finds this operator by argument-dependent lookup and prints a failing parameter
// through it, so it has to stay in the namespace of PermissionCase. The quotes around the window
// make an empty label or a trailing blank visible.
std::ostream& operator<<(std::ostream& os, const PermissionCase& c) {
  return os << operation_name(c.operation) << " from window \"" << c.window << "\" ("
            << (c.origin == CallerOrigin::local ? "local" : "remote") << ")";
}

class PermissionCheck : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionCheck, AdmitsExactlyTheGrantedOperations) {
  const PermissionCase& c = GetParam();
  const PermissionDecision decision =
      check_permission(resolved_permissions(), c.operation, c.window, c.origin);
  // The streamed message is evaluated only when the assertion fails, so std::get<Refused> is not
  // reached while the decision holds Admitted. The return keeps admitted cases away from the
  // refusal checks below.
  if (c.admitted) {
    ASSERT_TRUE(std::holds_alternative<Admitted>(decision)) << std::get<Refused>(decision).message;
    return;
  }
  ASSERT_TRUE(std::holds_alternative<Refused>(decision));
  // The refusal names the operation.
  EXPECT_NE(std::get<Refused>(decision).message.find(operation_name(c.operation)),
            std::string::npos)
      << std::get<Refused>(decision).message;
}

constexpr auto local = CallerOrigin::local;
constexpr auto remote = CallerOrigin::remote;
using Op = ShellOperation;

// Most refusals change one thing in a call that is admitted elsewhere in the list. The labels
// "Main", "main ", "mai" and "" would get through a comparison that folds case, trims blanks,
// accepts a prefix or treats an empty label as a wildcard; the window has to match as a whole.
INSTANTIATE_TEST_SUITE_P(
    ResolvedSet, PermissionCheck,
    ::testing::Values(
        // Queries of the default core set: for the window "main" and our own pages only.
        PermissionCase{Op::app_name, "main", local, true},
        PermissionCase{Op::app_version, "main", local, true},
        PermissionCase{Op::app_identifier, "main", local, true},
        PermissionCase{Op::window_title, "main", local, true},
        PermissionCase{Op::window_scale_factor, "main", local, true},
        PermissionCase{Op::window_inner_size, "main", local, true},
        PermissionCase{Op::window_title, "main", remote, false},
        PermissionCase{Op::window_scale_factor, "other", local, false},
        PermissionCase{Op::window_title, "Main", local, false},
        PermissionCase{Op::window_title, "main ", local, false},
        PermissionCase{Op::window_title, "", local, false},
        PermissionCase{Op::app_name, "mai", local, false},
        // Nothing that changes or creates a window.
        PermissionCase{Op::window_set_title, "main", local, false},
        PermissionCase{Op::window_set_size, "main", local, false},
        PermissionCase{Op::window_close, "main", local, false},
        PermissionCase{Op::window_create, "main", local, false},
        // Of the opener, only opening a web address.
        PermissionCase{Op::opener_open_url, "main", local, true},
        PermissionCase{Op::opener_open_url, "main", remote, false},
        PermissionCase{Op::opener_open_url, "other", local, false},
        PermissionCase{Op::opener_open_path, "main", local, false},
        PermissionCase{Op::opener_reveal_item, "main", local, false}));

TEST(ResolvedPermissions, OnlyOpenUrlCarriesTheAddressScope) {
  for (const OperationInfo& row : shell_operation_catalogue) {
    SCOPED_TRACE(row.name);
    const auto decision = check_permission(resolved_permissions(), row.operation, "main", local);
    const auto* admitted = std::get_if<Admitted>(&decision);
    // A refused operation has no scope to look at; whether the refusal itself is right is the
    // concern of the cases above.
    if (admitted == nullptr) continue;
    // Comparing two booleans catches both mistakes: a scope on an operation that should have none,
    // and open_url admitted without one.
    EXPECT_EQ(admitted->scope != nullptr, row.operation == Op::opener_open_url);
  }
}

TEST(ResolvedPermissions, OpenUrlScopeAllowsTheConfiguredHostsAndDeniesNothing) {
  const auto decision =
      check_permission(resolved_permissions(), Op::opener_open_url, "main", local);
  // If the call were refused, std::get would throw std::bad_variant_access, which GoogleTest
  // reports as a failure of this test.
  const UrlScope* scope = std::get<Admitted>(decision).scope;
  ASSERT_NE(scope, nullptr);
  EXPECT_TRUE(scope->deny().empty());
  // The size is asserted rather than expected because the next lines index the list; with fewer
  // entries they would read past its end. The indexing also fixes the order of the two hosts.
  ASSERT_EQ(scope->allow().size(), 2u);
  EXPECT_EQ(scope->allow()[0].host(), "appsource.microsoft.com");
  EXPECT_EQ(scope->allow()[1].host(), "corvane.com");
}

// Every grant is for the window "main" and local pages, and the grants are the catalogue's
// core default operations (the queries) and opening a web address, each exactly once.
TEST(ResolvedPermissions, EveryGrantIsForMainAndLocalPages) {
  // A multiset keeps duplicates, so an operation granted twice differs from the expected contents;
  // a set would hide it.
  std::multiset<ShellOperation> granted;
  for (const Grant& grant : resolved_permissions().grants()) {
    EXPECT_EQ(grant.window, config::settings::main_window.label);
    EXPECT_EQ(grant.origin, local);
    granted.insert(grant.operation);
  }
  // Opening a web address is put in by hand because the loop below adds just the rows marked as
  // core default. A further grant outside that set has to be added here too.
  std::multiset<ShellOperation> expected{Op::opener_open_url};
  for (const OperationInfo& row : shell_operation_catalogue) {
    if (row.in_core_default) expected.insert(row.operation);
  }
  EXPECT_EQ(granted, expected);
}

// The enumerators of the unnamed enum are members of the struct, which is why the table can write
// CallCase::refused.
struct CallCase {
  const char* name;
  const char* window;
  CallerOrigin origin;
  enum { command, admitted, refused } expected;
};

TEST(AdmitPageCall, CommandsPassUncheckedAndShellNamesAreChecked) {
  const CallCase cases[] = {
      // The program's commands, and unknown command names, go to the command handler
      // whatever the window or origin: it answers or says "Command NAME not found".
      {"get_platform", "main", local, CallCase::command},
      {"get_copilot_status", "main", local, CallCase::command},
      {"set_copilot_blocked", "main", local, CallCase::command},
      {"unblock_copilot", "main", local, CallCase::command},
      {"unblock_copilot", "other", remote, CallCase::command},
      {"no_such_command", "main", local, CallCase::command},
      {"plugin:opener|open_url", "main", local, CallCase::admitted},
      {"core:window|scale_factor", "main", local, CallCase::admitted},
      {"core:window|set_size", "main", local, CallCase::refused},
      {"plugin:opener|reveal_item_in_dir", "main", local, CallCase::refused},
      {"plugin:opener|open_url", "main", remote, CallCase::refused},
      // Names of the shell that it does not offer are refused, not handed on.
      {"plugin:fs|read_file", "main", local, CallCase::refused},
      {"core:window|SET_TITLE", "main", local, CallCase::refused},
  };
  // The name is passed on as text, so each row covers the sorting by name as well as the
  // permission check behind it.
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CallDecision decision =
        admit_page_call(resolved_permissions(), c.name, c.window, c.origin);
    switch (c.expected) {
      case CallCase::command:
        EXPECT_TRUE(std::holds_alternative<ProgramCommand>(decision));
        break;
      case CallCase::admitted:
        ASSERT_TRUE(std::holds_alternative<AdmittedOperation>(decision));
        // The operation found must lead back to the very name that was called, which catches a
        // name resolved to the wrong operation that happens to be granted as well.
        EXPECT_EQ(operation_name(std::get<AdmittedOperation>(decision).operation), c.name);
        break;
      case CallCase::refused:
        ASSERT_TRUE(std::holds_alternative<Refused>(decision));
        // The names refused in this table contain nothing that has to be escaped, so the message
        // can be searched for them unchanged. The next test takes a name where the two differ.
        EXPECT_NE(std::get<Refused>(decision).message.find(c.name), std::string::npos);
        break;
    }
  }
}

// The name begins like a name of the shell, so it is refused rather than handed on as a command.
// Its line feed and escape byte must appear as the visible text \x0A and \x1B: printed raw, ESC
// [2J would clear a terminal and the line feed would split a log line.
TEST(AdmitPageCall, RefusalOfAnUnknownNameKeepsControlCharactersOut) {
  const CallDecision decision =
      admit_page_call(resolved_permissions(), "plugin:x|\n\x1b[2J", "main", local);
  ASSERT_TRUE(std::holds_alternative<Refused>(decision));
  const std::string& message = std::get<Refused>(decision).message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
  EXPECT_NE(message.find("plugin:x|\\x0A\\x1B[2J"), std::string::npos) << message;
}

}  // namespace
}  // namespace ambrel::web
