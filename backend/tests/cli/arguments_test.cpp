// ambrelctl's command line read into requests: each option lands where it belongs, wherever it
// stands, on both systems (the exits and messages are the table test's).

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "cli/line/ctl_arguments.hpp"

namespace ambrel::cli {
namespace {

Request parsed(const std::vector<std::string>& words) {
  auto result = parse_arguments(words);
  if (const auto* error = std::get_if<UsageError>(&result)) {
    ADD_FAILURE() << error->message;
    return Request{HelpRequest{}, std::nullopt, false};
  }
  return std::get<Request>(std::move(result));
}

template <class T>
T operation_of(const std::vector<std::string>& words) {
  const Request request = parsed(words);
  const auto* operation = std::get_if<T>(&request.operation);
  if (operation == nullptr) {
    ADD_FAILURE() << "another request, index " << request.operation.index();
    return T{};
  }
  return *operation;
}

TEST(Arguments, EachFlagLandsOnItsCommandWhereverItStands) {
  const auto check = operation_of<CheckRequest>({"--json", "check", "--strict", "deep", "--quiet"});
  EXPECT_EQ(check.level, policy::BlockLevel::deep);
  EXPECT_TRUE(check.quiet && check.strict && check.as_json);
  const auto plain = operation_of<CheckRequest>({"check", "none"});
  EXPECT_FALSE(plain.quiet || plain.strict || plain.as_json);
  EXPECT_TRUE(operation_of<BlockRequest>({"--strict", "block", "standard"}).strict);
  EXPECT_FALSE(operation_of<BlockRequest>({"block", "standard"}).strict);
  EXPECT_TRUE(operation_of<UnblockRequest>({"unblock", "--strict"}).strict);
  const auto imported = operation_of<ImportRequest>({"import", "--strict", "--", "--x.reg"});
  EXPECT_TRUE(imported.strict);
  EXPECT_EQ(imported.file, "--x.reg");
  EXPECT_TRUE(operation_of<StatusRequest>({"status", "--json"}).as_json);
  EXPECT_TRUE(operation_of<AuditRequest>({"audit", "--json"}).as_json);
  const auto exported = operation_of<ExportRequest>({"export", "--force", "standard", "-"});
  EXPECT_TRUE(exported.force);
  EXPECT_EQ(exported.file, "-");
  EXPECT_TRUE(operation_of<ExportCurrentRequest>({"export", "current", "c.reg", "--force"}).force);
  EXPECT_TRUE(parsed({"status", "--allow-service-account"}).allow_service_account);
}

TEST(Arguments, CallTakesEveryWordAfterItsCommandAsItIs) {
  const auto call = operation_of<CallRequest>({"call", "get_platform", "-1"});
  EXPECT_EQ(call.command, "get_platform");
  EXPECT_EQ(std::get<nlohmann::json>(call.arguments), nlohmann::json(-1));
  // Before the COMMAND, an option is still one: no command's name begins with "-".
  EXPECT_EQ(operation_of<HelpRequest>({"call", "--help"}).command, "call");
  const auto error = std::get<UsageError>(parse_arguments({"call", "get_platform", "--help"}));
  EXPECT_EQ(error.message, "JSON-ARGS is not valid JSON");
}

TEST(Arguments, HelpNamesTheCommandItComesWith) {
  EXPECT_EQ(operation_of<HelpRequest>({"block", "--help"}).command, "block");
  EXPECT_EQ(operation_of<HelpRequest>({"-h"}).command, "");
  EXPECT_EQ(operation_of<HelpRequest>({"help", "import"}).command, "import");
  EXPECT_NE(help_text("import"), help_text());
  const auto error = std::get<UsageError>(parse_arguments({"block", "sideways"}));
  EXPECT_EQ(usage_hint(error), "Run 'ambrelctl block --help' for usage.");
}

#ifdef AMBREL_CTL_HIVE_OPTION
TEST(Arguments, TheHiveFileComesInEitherSpelling) {
  EXPECT_EQ(parsed({"--hive=a=b.reg", "status"}).hive_file, "a=b.reg");
  EXPECT_EQ(parsed({"status", "--hive", "-h.reg"}).hive_file, "-h.reg");
}
#endif

}  // namespace
}  // namespace ambrel::cli
