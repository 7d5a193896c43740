// ambrelctl's verdicts when one value cannot be read: its key gives the user no right at all
// (natively a refusal rule of the simulated hive, under Wine the real registry with an empty
// DACL on the key). Every command that judges the twelve values then cannot tell, whatever
// else it did: exit 3, the value named on the first line of standard error, and the restart
// reminder only when something changed. The window's answers count the value as not
// blocking, as they always have. For a policy row (1) and one of the user's own (6), each
// from no block, the deep block and that value alone blocking.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/line/ctl_format.hpp"
#include "cli/line/ctl_output.hpp"
#include "cli/operations/ctl_commands.hpp"
#include "cli/operations/ctl_export.hpp"
#include "cli/operations/ctl_verdict.hpp"
#include "commands/command_handler.hpp"
#include "hive_fixture.hpp"
#include "policy/block_levels.hpp"
#include "policy/store_operation.hpp"
#include "temp_folder.hpp"

namespace ambrel::cli {
namespace {

using hive::testing::TestHive;
using policy::BlockLevel;
using policy::policy_catalogue;

enum class Start { none, deep, row_alone };

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// The twelve values as the user can see them, for "did anything change".
std::vector<std::string> seen(hive::Hive& hive) {
  std::vector<std::string> values;
  for (const auto& row : policy::read_catalogue(hive)) {
    values.push_back(describe_found(row.reading));
  }
  return values;
}

class UnreadableValue : public ::testing::TestWithParam<hive::testing::HiveKind> {
 protected:
  void TearDown() override { clear(); }

  hive::Hive& hive() { return test_hive_->hive(); }

  // A fresh state: `start`, then row `row`'s key made unreadable, proven so by a read that is
  // refused.
  void prepare(int row, Start start) {
    test_hive_ = GetParam().make();
    clear();
    const auto& target = policy_catalogue[static_cast<std::size_t>(row - 1)];
    for (std::size_t i = 0; i < policy_catalogue.size(); ++i) {
      const bool plant =
          start == Start::deep || (start == Start::row_alone && static_cast<int>(i) + 1 == row);
      if (!plant) continue;
      const auto& setting = policy_catalogue[i];
      const Status written = policy::write_stored_value(
          hive(), setting.key_path, setting.value_name, blocking_value(setting));
      ASSERT_TRUE(written.has_value()) << "planting row " << i + 1;
    }
    ASSERT_TRUE(test_hive_->make_unreadable(target.key_path));
    const auto reading = policy::inspect_value(hive(), target.key_path, target.value_name);
    ASSERT_EQ(reading.state, policy::ReadState::unreadable)
        << "row " << row << " still reads: the case would not be the one it says";
    EXPECT_EQ(reading.failure, hive::RegResult::access_denied);
  }

  void clear() {
    if (!test_hive_) return;
    for (const auto& setting : policy_catalogue) test_hive_->make_writable(setting.key_path);
    for (const auto& setting : policy_catalogue) test_hive_->erase_tree(setting.key_path);
  }

  Outcome run(const Operation& operation) {
    std::string out_text;
    std::string err_text;
    Output out(out_text);
    Output err(err_text);
    const int status = run_operation(operation, hive(), HiveSource{"test hive", {}}, out, err);
    return {status, out_text, err_text};
  }

  std::unique_ptr<TestHive> test_hive_;
  test_support::TempFolder folder_{"ambrel-verdicts"};
};

// What a command of the table is: its name for the trace and the request.
struct Command {
  std::string name;
  std::function<Operation(const test_support::TempFolder&)> request;
};

std::string export_of(const test_support::TempFolder& folder, BlockLevel level) {
  const auto path = folder / (std::string(policy::block_level_name(level)) + ".reg");
  const auto bytes = export_file_bytes(level);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

const std::vector<Command> judging_commands = {
    {"block standard", [](auto&) { return Operation(BlockRequest{BlockLevel::standard}); }},
    {"block deep", [](auto&) { return Operation(BlockRequest{BlockLevel::deep}); }},
    {"block deep --strict",
     [](auto&) {
       return Operation(BlockRequest{BlockLevel::deep, true});
     }},
    {"unblock", [](auto&) { return Operation(UnblockRequest{}); }},
    {"import deep.reg",
     [](auto& folder) { return Operation(ImportRequest{export_of(folder, BlockLevel::deep)}); }},
    {"import none.reg",
     [](auto& folder) { return Operation(ImportRequest{export_of(folder, BlockLevel::none)}); }},
    {"status", [](auto&) { return Operation(StatusRequest{}); }},
    {"check deep", [](auto&) { return Operation(CheckRequest{BlockLevel::deep}); }},
    {"check none", [](auto&) { return Operation(CheckRequest{BlockLevel::none}); }},
};

TEST_P(UnreadableValue, EveryCommandThatJudgesTheValuesCannotTellAndNamesIt) {
  for (const int row : {1, 6}) {
    const std::string named = "ambrelctl: the registry could not be read (test hive): " +
                              value_path(policy_catalogue[static_cast<std::size_t>(row - 1)]) +
                              ": access denied, error 5";
    for (const Start start : {Start::none, Start::deep, Start::row_alone}) {
      for (const Command& command : judging_commands) {
        SCOPED_TRACE("row " + std::to_string(row) + " unreadable, from " +
                     (start == Start::none   ? "none"
                      : start == Start::deep ? "deep"
                                             : "that value alone") +
                     ": " + command.name);
        prepare(row, start);
        if (HasFatalFailure()) return;
        const auto before = seen(hive());
        const Outcome result = run(command.request(folder_));
        EXPECT_EQ(result.status, exit_unreadable) << result.out << result.err;
        EXPECT_EQ(first_line(result.err), named) << result.err;
        // Nothing about the block is told, only that Excel needs a restart when it changed.
        const bool changed = seen(hive()) != before;
        EXPECT_EQ(result.out, changed ? "Restart Excel for the change to take effect.\n" : "");
      }
    }
  }
}

// The value that could not be read is still there after unblock (an administrator's, or a
// key its user may not open): unblock removed everything else and says it cannot tell.
TEST_P(UnreadableValue, UnblockLeavesTheValueItCannotOpenAndSaysSo) {
  for (const int row : {1, 6}) {
    SCOPED_TRACE("row " + std::to_string(row));
    prepare(row, Start::deep);
    if (HasFatalFailure()) return;
    const Outcome result = run(UnblockRequest{});
    EXPECT_EQ(result.status, exit_unreadable) << result.err;
    EXPECT_EQ(result.out.find("nothing changed"), std::string::npos) << result.out;
    // The simulated hive keeps its rules for its life: only the real registry gives the key
    // back to be read.
    if (test_hive_->takes_refusal_rules()) continue;
    const auto& setting = policy_catalogue[static_cast<std::size_t>(row - 1)];
    test_hive_->make_writable(setting.key_path);
    const auto reading = policy::inspect_value(hive(), setting.key_path, setting.value_name);
    ASSERT_EQ(reading.state, policy::ReadState::present);
    EXPECT_EQ(policy::dword_of(reading.value), std::get<std::uint32_t>(setting.blocking));
  }
}

// The window's answers stay what they were: the value counts as not blocking, and the other
// rows carry their flags.
TEST_P(UnreadableValue, TheWindowCountsTheValueAsNotBlocking) {
  struct Case {
    const char* command;
    nlohmann::json arguments;
    const char* answer;
  };
  const Case cases[] = {
      {"set_copilot_blocked",
       {{"level", "deep"}},
       R"({"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":true})"},
      {"set_copilot_blocked",
       {{"level", "standard"}},
       R"({"uiBlocked":true,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true})"},
      {"unblock_copilot", nlohmann::json::object(),
       R"({"uiBlocked":false,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true})"},
  };
  for (const int row : {1, 6}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("row " + std::to_string(row) + ": " + c.command + " " + c.arguments.dump());
      prepare(row, Start::row_alone);
      if (HasFatalFailure()) return;
      const auto answer = commands::make_command_handler(hive())(c.command, c.arguments);
      ASSERT_TRUE(answer && std::holds_alternative<bridge::Resolved>(*answer));
      EXPECT_EQ(std::get<bridge::Resolved>(*answer).json, c.answer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllHives, UnreadableValue,
                         ::testing::ValuesIn(hive::testing::hive_kinds()),
                         hive::testing::kind_name);

}  // namespace
}  // namespace ambrel::cli
