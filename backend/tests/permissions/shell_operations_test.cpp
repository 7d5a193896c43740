/*
 * Checks the catalogue of shell operations and the lookups around it: operation to name, name to
 * operation, and whether a text has the form of a shell name at all. The last is broader than the
 * second, so "plugin:fs|read_file" counts as a shell name and yet gives no operation.
 */
#include "web/shell_operations.hpp"

#include <gtest/gtest.h>

namespace ambrel::web {
namespace {

TEST(ShellOperations, EveryOperationRoundTripsThroughItsBridgeName) {
  for (const OperationInfo& row : shell_operation_catalogue) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(operation_name(row.operation), row.name);
    EXPECT_EQ(operation_from_name(row.name), row.operation);
    EXPECT_TRUE(names_shell_operation(row.name));
  }
}

TEST(ShellOperations, NamesTheShellDoesNotOfferAreUnknown) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of each literal; as a plain C string the last name would end at
  // its NUL and read "core:app|name".
  for (const std::string_view name :
       {""sv, "core:window|SET_TITLE"sv, "core:window|set_title "sv, "plugin:opener|open_url\n"sv,
        "plugin:fs|read_file"sv, "open_url"sv, "core:app|name\0x"sv}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(operation_from_name(name), std::nullopt);
  }
}

// The last two names miss a shell prefix by the case of one letter and by the colon.
TEST(ShellOperations, ProgramCommandNamesAreNotShellNames) {
  for (const char* name :
       {"get_platform", "get_copilot_status", "set_copilot_blocked", "unblock_copilot",
        "no_such_command", "Core:app|name", "pluginopener|open_url"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(names_shell_operation(name));
  }
  EXPECT_TRUE(names_shell_operation("plugin:fs|read_file"));
  EXPECT_TRUE(names_shell_operation("core:"));
}

// The default set of core operations holds queries only.
TEST(ShellOperations, OnlyQueriesAreInTheCoreDefaultSet) {
  for (const OperationInfo& row : shell_operation_catalogue) {
    SCOPED_TRACE(row.name);
    // Judged from the name, independently of the flag under test. A new operation that changes
    // something under another verb than these counts as a query until its verb is added here.
    const bool is_query = row.area != OperationArea::opener &&
                          row.name.find("|set_") == std::string_view::npos &&
                          !row.name.ends_with("|close") && !row.name.ends_with("|create");
    EXPECT_EQ(row.in_core_default, is_query);
  }
}

}  // namespace
}  // namespace ambrel::web
