// ambrelctl's commands over a simulated hive with refusal rules: what a denied key, a write
// that did not take and text from outside look like to an administrator.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/line/ctl_output.hpp"
#include "cli/operations/ctl_commands.hpp"
#include "cli/operations/ctl_export.hpp"
#include "cli/operations/ctl_restore.hpp"
#include "file_bytes.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "policy/block_levels.hpp"
#include "policy/registry_values.hpp"
#include "recording_hive.hpp"
#include "temp_folder.hpp"

namespace ambrel::cli {
namespace {

using hive::sim::HiveOperation;
using hive::sim::SimulatedHive;
using policy::ReadState;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run(Operation operation, hive::Hive& hive) {
  std::string out_text;
  std::string err_text;
  Output out(out_text);
  Output err(err_text);
  const HiveSource source{"test hive", [] { return std::string("the test said no"); }};
  const int status = run_operation(operation, hive, source, out, err);
  return {status, out_text, err_text};
}

// Every kind of piece the commands write comes out as a stream wrote it: numbers in decimal
// (the largest and the negative too), a letter as itself, texts whole, NULs and all; the same
// bytes reach a file as reach a text.
TEST(Output, WritesEachPieceAsAStreamWould) {
  const std::string expected =
      "row 18446744073709551615 of -2147483648: 7 ok\n" + std::string("a\0b", 3) + "end";
  const auto write = [](Output& out) {
    out << "row " << std::numeric_limits<std::size_t>::max() << " of "
        << std::numeric_limits<int>::min() << ": " << 7U << ' ' << std::string_view("ok") << '\n'
        << std::string("a\0b", 3) << std::string("end");
  };
  std::string text;
  Output to_text(text);
  write(to_text);
  EXPECT_EQ(text, expected);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Output to_file(file);
  write(to_file);
  std::rewind(file);
  std::string read(expected.size() + 1, '?');
  read.resize(std::fread(read.data(), 1, read.size(), file));
  std::fclose(file);
  EXPECT_EQ(read, expected);
}

TEST(InspectValue, TellsAbsentFromUnreadable) {
  SimulatedHive hive;
  const auto& row = policy::policy_catalogue[7];  // Software\Microsoft\Office\Common
  EXPECT_EQ(policy::inspect_value(hive, row.key_path, row.value_name).state, ReadState::absent);
  ASSERT_TRUE(policy::write_dword(hive, row.key_path, "Other", 1));
  EXPECT_EQ(policy::inspect_value(hive, row.key_path, row.value_name).state, ReadState::absent);
  ASSERT_TRUE(policy::write_dword(hive, row.key_path, row.value_name, 1));
  const auto present = policy::inspect_value(hive, row.key_path, row.value_name);
  EXPECT_EQ(present.state, ReadState::present);
  EXPECT_EQ(policy::dword_of(present.value), 1u);

  hive.refuse(HiveOperation::read, u"software\\microsoft\\office");
  const auto denied = policy::inspect_value(hive, row.key_path, row.value_name);
  EXPECT_EQ(denied.state, ReadState::unreadable);
  EXPECT_EQ(denied.failure, hive::RegResult::access_denied);
  // The five helpers keep folding it into absence.
  EXPECT_EQ(policy::read_dword(hive, row.key_path, row.value_name), std::nullopt);
}

TEST(ReadCommands, ADeniedKeyExitsThreeNamingTheValue) {
  SimulatedHive hive;
  ASSERT_EQ(run(BlockRequest{policy::BlockLevel::deep}, hive).status, exit_success);
  // A key whose rights were all taken away refuses reading and writing alike; audit says the
  // value is unreadable, not that an administrator set it.
  hive.refuse(HiveOperation::read, u"Software\\Microsoft\\Office\\16.0\\Excel");
  hive.refuse(HiveOperation::open_to_write, u"Software\\Microsoft\\Office\\16.0\\Excel");
  for (Operation operation : std::vector<Operation>{StatusRequest{}, StatusRequest{true},
                                                    CheckRequest{policy::BlockLevel::deep},
                                                    AuditRequest{}, AuditRequest{true}}) {
    const Outcome result = run(operation, hive);
    EXPECT_EQ(result.status, exit_unreadable) << result.err;
    EXPECT_NE(result.err.find(R"(Software\Microsoft\Office\16.0\Excel\Options\EnableCopilot: )"
                              "access denied, error 5"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("the test said no"), std::string::npos) << result.err;
  }
  const Outcome audit = run(AuditRequest{}, hive);
  EXPECT_NE(audit.out.find("6. Software\\Microsoft\\Office\\16.0\\Excel\\Options | EnableCopilot"
                           " | expected REG_DWORD 0 | found unreadable (access denied, error 5)"
                           " | not blocking | unreadable: the key's permissions do not let you "
                           "read it (access denied, error 5), so what it holds cannot be told\n"),
            std::string::npos)
      << audit.out;
  const std::string json = run(AuditRequest{true}, hive).out;
  EXPECT_NE(json.find(R"("found":{"state":"unreadable","error":5})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("heldBy":"unreadable")"), std::string::npos) << json;
}

// Each reading command asks the hive for each of the twelve values exactly once, in the
// status's read order, however it then reports them. audit also opens each key to write, to
// tell a value its user may not change; it writes nothing.
TEST(ReadCommands, EachValueIsReadOnce) {
  SimulatedHive hive;
  ASSERT_EQ(run(BlockRequest{policy::BlockLevel::deep}, hive).status, exit_success);
  std::vector<std::string> once;
  for (const std::size_t i : policy::read_order) {
    once.emplace_back(policy::policy_catalogue[i].value_name);
  }
  for (Operation operation :
       std::vector<Operation>{AuditRequest{}, AuditRequest{true}, StatusRequest{},
                              StatusRequest{true}, CheckRequest{policy::BlockLevel::standard}}) {
    hive::testing::RecordingHive recording(hive);
    const Outcome result = run(operation, recording);
    EXPECT_EQ(result.status, exit_success) << result.err;
    EXPECT_EQ(recording.names_of("query"), once) << operation.index();
    const bool audit = std::holds_alternative<AuditRequest>(operation);
    EXPECT_EQ(recording.names_of("open").size(), once.size() * (audit ? 2 : 1))
        << operation.index();
    EXPECT_TRUE(recording.names_of("set").empty());
    EXPECT_TRUE(recording.names_of("delete").empty());
    EXPECT_TRUE(recording.names_of("create").empty());
  }
}

// Rows 1, 2, 3, 9 and 10 live under Software\Policies. Without them every flag still stands,
// so block deep is in force and exits 0, naming each of the five with the registry's answer;
// --strict asks for all twelve and exits 1.
TEST(ChangeCommands, WritesThatDidNotTakeAreListedWithTheirCause) {
  for (const bool strict : {false, true}) {
    SimulatedHive hive;
    hive.refuse(HiveOperation::set_value, u"Software\\Policies");
    const Outcome result = run(BlockRequest{policy::BlockLevel::deep, strict}, hive);
    EXPECT_EQ(result.status, strict ? exit_failure : exit_success) << result.err;
    EXPECT_NE(result.err.find(strict ? "block deep did not take: 5 of 12 values are not as asked"
                                     : "the deep block is in force, but 5 of 12 values are not "
                                       "as block deep leaves them"),
              std::string::npos)
        << result.err;
    for (const char* row : {"row 1: ", "row 2: ", "row 3: ", "row 9: ", "row 10: "}) {
      EXPECT_NE(result.err.find(row), std::string::npos) << row << " in " << result.err;
    }
    for (const char* row : {"row 4: ", "row 8: ", "row 11: ", "row 12: "}) {
      EXPECT_EQ(result.err.find(row), std::string::npos) << row << " in " << result.err;
    }
    EXPECT_NE(result.err.find("row 9: Software\\Policies\\Microsoft\\office\\16.0\\common\\privacy"
                              " | usercontentdisabled | expected REG_DWORD 2 | found absent | "
                              "refused: read-only to you (access denied, error 5)\n"),
              std::string::npos)
        << result.err;
    // Seven values were written, whatever the verdict: Excel needs the restart either way.
    EXPECT_NE(result.out.find("Restart Excel for the change to take effect.\n"), std::string::npos)
        << result.out;
  }
}

// The page's text stays as it is; ambrelctl adds the cause on a second line: here the
// registry's answer to the last refused write, as on Windows.
TEST(ChangeCommands, ARefusedBlockNamesTheRegistrysAnswerOnASecondLine) {
  for (const auto level : {policy::BlockLevel::standard, policy::BlockLevel::deep}) {
    SimulatedHive hive;
    hive.refuse(HiveOperation::set_value, u"Software");
    const Outcome result = run(BlockRequest{level}, hive);
    EXPECT_EQ(result.status, exit_failure);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Could not write any Copilot settings. Check your permissions.\n"
              "ambrelctl: the registry answered access denied, error 5\n");
  }
}

TEST(ChangeCommands, DeletionsThatDidNotTakeExitOneListingThem) {
  SimulatedHive hive;
  ASSERT_EQ(run(BlockRequest{policy::BlockLevel::deep}, hive).status, exit_success);
  hive.refuse(HiveOperation::delete_value, u"Software\\Microsoft\\Office\\Common");
  const Outcome result = run(UnblockRequest{}, hive);
  EXPECT_EQ(result.status, exit_failure);
  EXPECT_NE(result.err.find("row 8: Software\\Microsoft\\Office\\Common | DisableCopilot | "
                            "expected absent (or any data but REG_DWORD 1) | found REG_DWORD 1 "
                            "| refused: access denied, error 5\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("row 12: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("unblock did not take: 2 of 12 values are not as asked\n"),
            std::string::npos)
      << result.err;
  // Ten values were removed: the change needs Excel restarted, though it did not all take.
  EXPECT_NE(result.out.find("Restart Excel for the change to take effect.\n"), std::string::npos)
      << result.out;

  // One value left: the count is singular.
  SimulatedHive one;
  ASSERT_EQ(run(BlockRequest{policy::BlockLevel::deep}, one).status, exit_success);
  one.refuse(HiveOperation::delete_value, u"Software\\Microsoft\\Office\\Common\\ClientTelemetry");
  const Outcome single = run(UnblockRequest{}, one);
  EXPECT_EQ(single.status, exit_failure);
  EXPECT_NE(single.err.find("unblock did not take: 1 of 12 values is not as asked\n"),
            std::string::npos)
      << single.err;
}

TEST(ChangeCommands, NothingToChangeSaysSoWithoutARestart) {
  SimulatedHive hive;
  const Outcome first = run(BlockRequest{policy::BlockLevel::standard}, hive);
  EXPECT_NE(first.out.find("Restart Excel"), std::string::npos);
  const Outcome again = run(BlockRequest{policy::BlockLevel::standard}, hive);
  EXPECT_EQ(again.status, exit_success);
  EXPECT_EQ(again.out, "Copilot is already blocked (standard); nothing changed\n");
}

// A text from the registry is shown escaped: a direction override cannot turn the rest of the
// line around, a line break cannot fake a second row, a quote cannot end the quoted text.
TEST(ReadCommands, AuditShowsRegistryTextsEscaped) {
  SimulatedHive hive;
  const auto& row = policy::policy_catalogue[6];  // Microsoft.Office.Excel.Copilot, REG_SZ
  ASSERT_TRUE(policy::write_text(hive, row.key_path, row.value_name,
                                 "\xE2\x80\xAE"
                                 "eslaf\n7. \"x\" \\"));
  const Outcome audit = run(AuditRequest{}, hive);
  EXPECT_EQ(audit.status, exit_success) << audit.err;
  EXPECT_NE(
      audit.out.find("| found REG_SZ \"\\u{202E}eslaf\\x0A7. \\\"x\\\" \\\\\" | not blocking\n"),
      std::string::npos)
      << audit.out;
  EXPECT_EQ(audit.out.find("\xE2\x80\xAE"), std::string::npos);
  EXPECT_EQ(std::count(audit.out.begin(), audit.out.end(), '\n'), 12);
}

// While another program holds the store for the whole wait, a command that only reads cannot
// tell (exit 3) and one that was to change something fails (exit 1). Either says why on the
// first line of standard error, which scripts quote; a JSON answer says it in JSON too. The
// window's answer through call stays the page's. Nothing is written.
TEST(BusyStore, ReadingCommandsCannotTellAndChangesFail) {
  const test_support::TempFolder folder("ambrel-busy");
  const auto file = folder / "hkcu.reg";
  {
    SimulatedHive writer(file);
    ASSERT_TRUE(policy::apply_block_level(writer, policy::BlockLevel::deep).has_value());
  }
  const auto before = test_support::read_bytes(file);
  const auto import_file = (folder / "none.reg").string();
  ASSERT_TRUE(test_support::write_bytes(import_file, export_file_bytes(policy::BlockLevel::none)));
  const auto exported = (folder / "current.reg").string();

  SimulatedHive holder(file);
  ASSERT_EQ(holder.begin_operation(), hive::OperationStatus::done);
  SimulatedHive hive(file);
  hive.set_operation_wait(std::chrono::milliseconds(50));

  const std::string busy = "Another Corvane Ambrel operation is still running. Try again.";
  const std::string message = R"("error":"busy","message":")" + busy + R"("})";
  struct Case {
    const char* name;
    Operation operation;
    int exit;
    std::string out;
  };
  const auto D = policy::BlockLevel::deep;
  const Case cases[] = {
      {"status", StatusRequest{}, exit_unreadable, ""},
      {"status --json", StatusRequest{true}, exit_unreadable, R"({"schema":1,)" + message + "\n"},
      {"check deep", CheckRequest{D}, exit_unreadable, ""},
      {"check deep --quiet --json", CheckRequest{D, true, false, true}, exit_unreadable, ""},
      {"check deep --json", CheckRequest{D, false, false, true}, exit_unreadable,
       R"({"schema":1,"check":"deep","strict":false,)" + message + "\n"},
      {"check none --strict --json", CheckRequest{policy::BlockLevel::none, false, true, true},
       exit_unreadable, R"({"schema":1,"check":"none","strict":true,)" + message + "\n"},
      {"audit", AuditRequest{}, exit_unreadable, ""},
      {"audit --json", AuditRequest{true}, exit_unreadable, R"({"schema":1,)" + message + "\n"},
      {"export current", ExportCurrentRequest{exported}, exit_unreadable, ""},
      {"block standard", BlockRequest{policy::BlockLevel::standard}, exit_failure, ""},
      {"block deep --strict", BlockRequest{D, true}, exit_failure, ""},
      {"unblock", UnblockRequest{}, exit_failure, ""},
      {"import", ImportRequest{import_file}, exit_failure, ""},
      {"call get_copilot_status", CallRequest{"get_copilot_status", nlohmann::json::object()},
       exit_failure, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome result = run(c.operation, hive);
    EXPECT_EQ(result.status, c.exit) << result.err;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), busy) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_FALSE(std::filesystem::exists(exported));
  EXPECT_EQ(holder.end_operation(), hive::OperationStatus::done);
  EXPECT_EQ(test_support::read_bytes(file), before);
  EXPECT_EQ(run(StatusRequest{}, hive).status, exit_success);
}

TEST(Export, StandardSetsEightAndDeletesTheDeepFour) {
  const std::string text = export_text(policy::BlockLevel::standard);
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\", 0), 0u);
  for (const char* line :
       {"\"TurnOffCallout\"=dword:00000001\r\n", "\"CopilotPinning\"=dword:00000000\r\n",
        "\"Microsoft.Office.Excel.Copilot\"=\"false\"\r\n", "\"usercontentdisabled\"=-\r\n",
        "\"SendTelemetry\"=-\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Rows 2 and 3 share one key, named once.
  const std::string copilot_key =
      "[HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Cloud\\Office\\16.0\\common\\copilot]";
  EXPECT_EQ(text.find(copilot_key), text.rfind(copilot_key));
  const auto bytes = export_file_bytes(policy::BlockLevel::none);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(bytes[2], 'W');
  EXPECT_EQ(bytes[3], 0);
}

}  // namespace
}  // namespace ambrel::cli
