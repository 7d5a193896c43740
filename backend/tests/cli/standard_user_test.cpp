// The user who is not an administrator: the keys under Software\Policies are read-only to
// them (rows 1, 2, 3, 9 and 10), as Windows gives them to every process that is not elevated.
// One table, level x start state x refused rows, run on every test hive: natively the
// simulated hive, in the Windows build the real registry API under Wine, where the keys get
// the read-only security Windows gives them. For each case: the store operation's answer, the
// command handler's answer (the window's page calls it), ambrelctl's exit with and without
// --strict and the rows it names with their cause, check's exit after it with and without
// --strict, and who audit says holds each value.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/line/ctl_output.hpp"
#include "cli/operations/ctl_commands.hpp"
#include "commands/command_handler.hpp"
#include "hive/unique_key.hpp"
#include "hive_fixture.hpp"
#include "policy/block_levels.hpp"
#include "policy/store_operation.hpp"

namespace ambrel::cli {
namespace {

using hive::RegResult;
using hive::testing::TestHive;
using policy::BlockLevel;
using policy::CopilotStatus;
using policy::policy_catalogue;
using Rows = std::set<int>;

const Rows policy_rows = {1, 2, 3, 9, 10};      // under Software\Policies
const Rows own_rows = {4, 5, 6, 7, 8, 11, 12};  // the user's own Office settings
const Rows cloud_rows = {2, 3};                 // under Software\Policies\Microsoft\Cloud

enum class Start { none, standard, deep, own_deep, admin_row1 };
enum class Refused { none, policies, all };

// The values in place before the case, planted before any key is made read-only (by an
// administrator, where they lie under Software\Policies).
Rows planted(Start start) {
  switch (start) {
    case Start::none:
      return {};
    case Start::standard:
      return {1, 2, 3, 4, 5, 6, 7, 8};
    case Start::deep:
      return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    case Start::own_deep:  // what a standard user's own block deep leaves
      return own_rows;
    case Start::admin_row1:
      return {1};
  }
  return {};
}

Rows refused_rows(Refused refused) {
  if (refused == Refused::none) return {};
  if (refused == Refused::policies) return policy_rows;
  return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

struct Case {
  BlockLevel level;  // none: unblock
  Start start;
  Refused refused;
  std::optional<CopilotStatus> answer;  // the store's and the window's; nullopt: the error text
  int exit;                             // block/unblock
  int strict_exit;
  Rows named;  // the rows block/unblock names on standard error, each with its cause
  int check_exit;
  int check_strict_exit;
};

constexpr CopilotStatus none_set{false, false, false, true};
constexpr CopilotStatus ui_only{true, false, false, true};
constexpr CopilotStatus all_set{true, true, true, true};
constexpr std::nullopt_t refused_all = std::nullopt;
constexpr auto S = BlockLevel::standard;
constexpr auto D = BlockLevel::deep;
constexpr auto U = BlockLevel::none;

// clang-format off
const Case cases[] = {
    // Every write allowed.
    {S, Start::none, Refused::none, ui_only, 0, 0, {}, 0, 0},
    {S, Start::standard, Refused::none, ui_only, 0, 0, {}, 0, 0},
    {S, Start::deep, Refused::none, ui_only, 0, 0, {}, 0, 0},
    {S, Start::own_deep, Refused::none, ui_only, 0, 0, {}, 0, 0},
    {S, Start::admin_row1, Refused::none, ui_only, 0, 0, {}, 0, 0},
    {D, Start::none, Refused::none, all_set, 0, 0, {}, 0, 0},
    {D, Start::standard, Refused::none, all_set, 0, 0, {}, 0, 0},
    {D, Start::deep, Refused::none, all_set, 0, 0, {}, 0, 0},
    {D, Start::own_deep, Refused::none, all_set, 0, 0, {}, 0, 0},
    {D, Start::admin_row1, Refused::none, all_set, 0, 0, {}, 0, 0},
    {U, Start::none, Refused::none, none_set, 0, 0, {}, 0, 0},
    {U, Start::standard, Refused::none, none_set, 0, 0, {}, 0, 0},
    {U, Start::deep, Refused::none, none_set, 0, 0, {}, 0, 0},
    {U, Start::own_deep, Refused::none, none_set, 0, 0, {}, 0, 0},
    {U, Start::admin_row1, Refused::none, none_set, 0, 0, {}, 0, 0},
    // Software\Policies read-only, as for every user who is not elevated.
    {S, Start::none, Refused::policies, ui_only, 0, 1, {1, 2, 3}, 0, 1},
    {S, Start::standard, Refused::policies, ui_only, 0, 0, {}, 0, 0},
    {S, Start::deep, Refused::policies, all_set, 0, 1, {9, 10}, 0, 0},
    {S, Start::own_deep, Refused::policies, ui_only, 0, 1, {1, 2, 3}, 0, 1},
    {S, Start::admin_row1, Refused::policies, ui_only, 0, 1, {2, 3}, 0, 1},
    {D, Start::none, Refused::policies, all_set, 0, 1, {1, 2, 3, 9, 10}, 0, 1},
    {D, Start::standard, Refused::policies, all_set, 0, 1, {9, 10}, 0, 1},
    {D, Start::deep, Refused::policies, all_set, 0, 0, {}, 0, 0},
    {D, Start::own_deep, Refused::policies, all_set, 0, 1, {1, 2, 3, 9, 10}, 0, 1},
    {D, Start::admin_row1, Refused::policies, all_set, 0, 1, {2, 3, 9, 10}, 0, 1},
    {U, Start::none, Refused::policies, none_set, 0, 0, {}, 0, 0},
    {U, Start::standard, Refused::policies, ui_only, 1, 1, {1, 2, 3}, 1, 1},
    {U, Start::deep, Refused::policies, all_set, 1, 1, {1, 2, 3, 9, 10}, 1, 1},
    {U, Start::own_deep, Refused::policies, none_set, 0, 0, {}, 0, 0},
    {U, Start::admin_row1, Refused::policies, ui_only, 1, 1, {1}, 1, 1},
    // Every key read-only: a value that holds its blocking data already is not written
    // again, so the store fails only where no value of the standard block holds it.
    {S, Start::none, Refused::all, refused_all, 1, 1, {}, 1, 1},
    {S, Start::standard, Refused::all, ui_only, 0, 0, {}, 0, 0},
    {S, Start::deep, Refused::all, all_set, 0, 1, {9, 10, 11, 12}, 0, 0},
    {S, Start::own_deep, Refused::all, all_set, 0, 1, {1, 2, 3, 11, 12}, 0, 1},
    {S, Start::admin_row1, Refused::all, ui_only, 0, 1, {2, 3, 4, 5, 6, 7, 8}, 0, 1},
    {D, Start::none, Refused::all, refused_all, 1, 1, {}, 1, 1},
    {D, Start::standard, Refused::all, ui_only, 1, 1, {9, 10, 11, 12}, 1, 1},
    {D, Start::deep, Refused::all, all_set, 0, 0, {}, 0, 0},
    {D, Start::own_deep, Refused::all, all_set, 0, 1, {1, 2, 3, 9, 10}, 0, 1},
    {D, Start::admin_row1, Refused::all, ui_only, 1, 1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, 1},
    {U, Start::none, Refused::all, none_set, 0, 0, {}, 0, 0},
    {U, Start::standard, Refused::all, ui_only, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 1},
    {U, Start::deep, Refused::all, all_set, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, 1},
    {U, Start::own_deep, Refused::all, all_set, 1, 1, {4, 5, 6, 7, 8, 11, 12}, 1, 1},
    {U, Start::admin_row1, Refused::all, ui_only, 1, 1, {1}, 1, 1},
};
// clang-format on

std::string json_of(const CopilotStatus& s) {
  const auto word = [](bool flag) { return flag ? "true" : "false"; };
  return std::string(R"({"uiBlocked":)") + word(s.ui_blocked) + R"(,"dataBlocked":)" +
         word(s.data_blocked) + R"(,"telemetryBlocked":)" + word(s.telemetry_blocked) +
         R"(,"needsRestart":)" + word(s.needs_restart) + "}";
}

std::string case_name(const Case& c) {
  const char* starts[] = {"none", "standard", "deep", "own_deep", "admin_row1"};
  const char* refusals[] = {"nothing", "policies", "everything"};
  std::ostringstream name;
  name << (c.level == U ? "unblock" : "block " + std::string(policy::block_level_name(c.level)))
       << " from " << starts[static_cast<int>(c.start)] << ", refusing "
       << refusals[static_cast<int>(c.refused)];
  return name.str();
}

// True when both readings hold the same twelve values.
bool same_values(const policy::CatalogueReading& a, const policy::CatalogueReading& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i].reading;
    const auto& y = b[i].reading;
    if (x.state != y.state || x.value.type != y.value.type || x.value.data != y.value.data) {
      return false;
    }
  }
  return true;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The lines of `text` that begin with "row N: ".
std::string row_line(const std::string& text, int row) {
  const std::string start = "row " + std::to_string(row) + ": ";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return {};
}

class StandardUser : public ::testing::TestWithParam<hive::testing::HiveKind> {
 protected:
  void TearDown() override { clear(); }

  hive::Hive& hive() { return test_hive_->hive(); }

  // A fresh hive (or the real one emptied of the twelve values' keys), then `c`'s start
  // state, then its keys made read-only, proven read-only by a write that is refused.
  void prepare(const Case& c) {
    test_hive_ = GetParam().make();
    clear();
    for (const int row : planted(c.start)) {
      const auto& setting = policy_catalogue[static_cast<std::size_t>(row - 1)];
      const bool set = [&] {
        if (const auto* text = std::get_if<std::string_view>(&setting.blocking)) {
          return policy::write_text(hive(), setting.key_path, setting.value_name, *text)
              .has_value();
        }
        return policy::write_dword(hive(), setting.key_path, setting.value_name,
                                   std::get<std::uint32_t>(setting.blocking))
            .has_value();
      }();
      ASSERT_TRUE(set) << "planting row " << row;
    }
    const Rows refused = refused_rows(c.refused);
    // The simulated hive refuses the whole of Software\Policies, keys that do not exist
    // included, as Windows does; the real registry under Wine checks no parent when a
    // missing key is created, so there each of the five keys is made read-only itself.
    if (c.refused == Refused::policies && test_hive_->takes_refusal_rules()) {
      ASSERT_TRUE(test_hive_->make_read_only(R"(Software\Policies)"));
    }
    for (const int row : refused) {
      ASSERT_TRUE(
          test_hive_->make_read_only(policy_catalogue[static_cast<std::size_t>(row - 1)].key_path))
          << "row " << row;
    }
    prove_read_only(refused);
  }

  // Before each case, a write to every key made read-only is refused, and reading it is not.
  void prove_read_only(const Rows& refused) {
    for (const int row : refused) {
      const auto& setting = policy_catalogue[static_cast<std::size_t>(row - 1)];
      const auto created = hive::create_key(hive(), setting.key_path);
      ASSERT_FALSE(created.has_value())
          << "row " << row << ": " << setting.key_path
          << " could still be created or opened to write: the case would not be the user's";
      EXPECT_EQ(hive::registry_status(created.error()), RegResult::access_denied);
      const auto opened = hive::open_key(hive(), setting.key_path, hive::KeyAccess::set_value);
      ASSERT_FALSE(opened.has_value()) << "row " << row << " opens to write";
      const Status probe = policy::write_dword(hive(), setting.key_path, "AmbrelProbe", 1);
      ASSERT_FALSE(probe.has_value()) << "row " << row << ": a value was written";
      EXPECT_EQ(probe.error().system_code, static_cast<long long>(RegResult::access_denied));
      // The key may be missing (the simulated hive refuses its creation); if it exists, it
      // opens to be read.
      const auto read = hive::open_key(hive(), setting.key_path, hive::KeyAccess::read);
      if (!read) {
        EXPECT_EQ(hive::registry_status(read.error()), RegResult::file_not_found);
      }
    }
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

  Operation change(const Case& c, bool strict) {
    if (c.level == U) return UnblockRequest{strict};
    return BlockRequest{c.level, strict};
  }

  std::unique_ptr<TestHive> test_hive_;
};

TEST_P(StandardUser, EveryCaseAnswersAsTheTableSays) {
  for (const Case& c : cases) {
    SCOPED_TRACE(case_name(c));

    // The store operation.
    prepare(c);
    if (HasFatalFailure()) return;
    if (c.level == U) {
      ASSERT_TRUE(c.answer);
      EXPECT_EQ(json_of(policy::remove_block(hive())), json_of(*c.answer));
    } else {
      const auto answer = policy::apply_block_level(hive(), c.level);
      if (c.answer) {
        ASSERT_TRUE(answer.has_value()) << answer.error().text;
        EXPECT_EQ(json_of(*answer), json_of(*c.answer));
      } else {
        ASSERT_FALSE(answer.has_value()) << json_of(*answer);
        EXPECT_EQ(answer.error().text, policy::could_not_write_text);
      }
    }

    // The command handler, as the window's page calls it: its answer byte for byte.
    prepare(c);
    if (HasFatalFailure()) return;
    const auto handler = commands::make_command_handler(hive());
    const auto answer = c.level == U
                            ? handler("unblock_copilot", nlohmann::json::object())
                            : handler("set_copilot_blocked",
                                      nlohmann::json{{"level", policy::block_level_name(c.level)}});
    ASSERT_TRUE(answer.has_value());
    if (c.answer) {
      ASSERT_TRUE(std::holds_alternative<bridge::Resolved>(*answer));
      EXPECT_EQ(std::get<bridge::Resolved>(*answer).json, json_of(*c.answer));
    } else {
      ASSERT_TRUE(std::holds_alternative<bridge::Rejected>(*answer));
      EXPECT_EQ(std::get<bridge::Rejected>(*answer).message, policy::could_not_write_text);
    }

    // ambrelctl block/unblock --strict.
    prepare(c);
    if (HasFatalFailure()) return;
    const Outcome strict = run(change(c, true));
    EXPECT_EQ(strict.status, c.strict_exit) << strict.out << strict.err;

    // ambrelctl block/unblock, then check and audit on what it left.
    prepare(c);
    if (HasFatalFailure()) return;
    const auto before = policy::read_catalogue(hive());
    const Outcome changed = run(change(c, false));
    EXPECT_EQ(changed.status, c.exit) << changed.out << changed.err;
    // Excel needs a restart whenever a value changed, whatever the verdict; a change that
    // found its level in force and changed nothing says so.
    const bool any_change = !same_values(before, policy::read_catalogue(hive()));
    EXPECT_EQ(
        changed.out.find("Restart Excel for the change to take effect.\n") != std::string::npos,
        any_change)
        << changed.out;
    EXPECT_EQ(changed.out.find("; nothing changed\n") != std::string::npos,
              !any_change && c.exit == exit_success)
        << changed.out;
    for (int row = 1; row <= 12; ++row) {
      const std::string line = row_line(changed.err, row);
      if (!c.named.contains(row)) {
        EXPECT_EQ(line, "") << "row " << row << " named:\n" << changed.err;
        continue;
      }
      EXPECT_NE(line.find("| refused: "), std::string::npos) << line;
      EXPECT_NE(line.find("access denied, error 5"), std::string::npos) << line;
      EXPECT_EQ(line.find("read-only to you") != std::string::npos, policy_rows.contains(row))
          << line;
    }
    const bool policy_named =
        std::ranges::any_of(c.named, [](int row) { return policy_rows.contains(row); });
    EXPECT_EQ(changed.err.find("only an administrator or a policy (group policy, Intune, Cloud "
                               "Policy) can set or remove a value under Software\\Policies") !=
                  std::string::npos,
              policy_named)
        << changed.err;
    // A policy value the level sets is not needed for the block; one it removes (the deep
    // block's, under block standard) keeps its part of the deep block on.
    const auto named_where = [&c](auto&& in_level) {
      return std::ranges::any_of(c.named, [&](int row) {
        return policy_rows.contains(row) &&
               in_level(policy_catalogue[static_cast<std::size_t>(row - 1)]);
      });
    };
    const auto sets = [&c](const policy::PolicySetting& row) {
      return c.level == D || row.level == policy::SettingLevel::both;
    };
    const bool set_named = c.level != U && named_where(sets);
    const bool removal_named =
        c.level != U && named_where([&](const policy::PolicySetting& row) { return !sets(row); });
    EXPECT_EQ(changed.err.find("the block stands without it through your own values") !=
                  std::string::npos,
              c.exit == exit_success && set_named)
        << changed.err;
    EXPECT_EQ(changed.err.find("while a value of the deep block is set, that part of the deep "
                               "block stays on") != std::string::npos,
              removal_named)
        << changed.err;
    if (!c.answer) {
      EXPECT_EQ(changed.err.rfind(std::string(policy::could_not_write_text) + "\n", 0), 0u)
          << changed.err;
    }

    const Outcome check = run(CheckRequest{c.level, false, false});
    EXPECT_EQ(check.status, c.check_exit) << check.out << check.err;
    const Outcome check_strict = run(CheckRequest{c.level, false, true});
    EXPECT_EQ(check_strict.status, c.check_strict_exit) << check_strict.out << check_strict.err;

    // audit says who holds each value: rows 2 and 3, under the Cloud Policy key, are the
    // Cloud Policy service's whatever the user may do; the other values of a read-only key are
    // an administrator's or a policy's; the rest the user's. In text and in JSON.
    const Outcome audit = run(AuditRequest{false});
    const Outcome audit_json = run(AuditRequest{true});
    ASSERT_EQ(audit.status, exit_success) << audit.err;
    const Rows refused = refused_rows(c.refused);
    const auto held_by = [&refused](int row) -> std::string {
      if (cloud_rows.contains(row)) return "cloudPolicy";
      return refused.contains(row) ? "readOnly" : "user";
    };
    std::istringstream lines(audit.out);
    int row = 0;
    for (std::string line; std::getline(lines, line);) {
      ++row;
      EXPECT_EQ(line.find("| read-only to you: ") != std::string::npos, held_by(row) == "readOnly")
          << line;
      EXPECT_EQ(line.find("| under the Cloud Policy key: ") != std::string::npos,
                held_by(row) == "cloudPolicy")
          << line;
    }
    EXPECT_EQ(row, 12);
    const auto values = nlohmann::json::parse(audit_json.out);
    EXPECT_EQ(values["schema"], 1);
    for (const auto& value : values["values"]) {
      EXPECT_EQ(value["readOnly"].get<bool>(), refused.contains(value["row"].get<int>()))
          << value.dump();
      EXPECT_EQ(value["heldBy"], held_by(value["row"].get<int>())) << value.dump();
    }
  }
}

// The window's two answers that tell this user's case, pinned byte for byte: deep from none
// shows every flag, and an unblock where an administrator's row 1 stays keeps uiBlocked.
TEST_P(StandardUser, TheWindowShowsTheBlockTheUsersOwnValuesHold) {
  prepare({D, Start::none, Refused::policies, {}, 0, 0, {}, 0, 0});
  if (HasFatalFailure()) return;
  const auto handler = commands::make_command_handler(hive());
  const auto deep = handler("set_copilot_blocked", nlohmann::json{{"level", "deep"}});
  ASSERT_TRUE(deep && std::holds_alternative<bridge::Resolved>(*deep));
  EXPECT_EQ(std::get<bridge::Resolved>(*deep).json,
            R"({"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":true})");
  const auto status = handler("get_copilot_status", nlohmann::json::object());
  ASSERT_TRUE(status && std::holds_alternative<bridge::Resolved>(*status));
  EXPECT_EQ(
      std::get<bridge::Resolved>(*status).json,
      R"({"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":false})");

  prepare({U, Start::admin_row1, Refused::policies, {}, 0, 0, {}, 0, 0});
  if (HasFatalFailure()) return;
  const auto unblocked =
      commands::make_command_handler(hive())("unblock_copilot", nlohmann::json::object());
  ASSERT_TRUE(unblocked && std::holds_alternative<bridge::Resolved>(*unblocked));
  EXPECT_EQ(
      std::get<bridge::Resolved>(*unblocked).json,
      R"({"uiBlocked":true,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true})");
}

// check --json gives the verdict, the flags and the rows that fall short, each marked when
// its user may not change it.
TEST_P(StandardUser, CheckJsonGivesTheVerdictAndTheRowsThatFallShort) {
  prepare({D, Start::own_deep, Refused::policies, {}, 0, 0, {}, 0, 0});
  if (HasFatalFailure()) return;
  for (const bool strict : {false, true}) {
    const Outcome check = run(CheckRequest{D, false, strict, true});
    EXPECT_EQ(check.status, strict ? exit_failure : exit_success);
    const auto object = nlohmann::json::parse(check.out);
    EXPECT_EQ(object["schema"], 1);
    EXPECT_EQ(object["check"], "deep");
    EXPECT_EQ(object["strict"], strict);
    EXPECT_EQ(object["inForce"], !strict);
    EXPECT_EQ(object["uiBlocked"], true);
    std::vector<int> rows;
    for (const auto& row : object["fallShort"]) {
      rows.push_back(row["row"].get<int>());
      EXPECT_EQ(row["found"]["state"], "absent");
      EXPECT_EQ(row["readOnly"], true);
    }
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 9, 10}));
  }
}

INSTANTIATE_TEST_SUITE_P(AllHives, StandardUser, ::testing::ValuesIn(hive::testing::hive_kinds()),
                         hive::testing::kind_name);

}  // namespace
}  // namespace ambrel::cli
