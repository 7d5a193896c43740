// What ambrelctl tells beside the values: the Office of the Click-to-Run configuration, by
// channel, and whether Excel runs. One table of machines -> status's lines and status --json's
// members; every machine of it leaves the exits of status, check, block and unblock as they are,
// on every test hive; the restart line follows Excel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/machine/ctl_machine.hpp"
#include "cli/machine/ctl_office_channels.hpp"
#include "cli/operations/ctl_commands.hpp"
#include "hive_fixture.hpp"

namespace ambrel::cli {
namespace {

using Found = OfficeConfiguration::Found;

// The tests append an identifier to this prefix to form the URL shape of a channel. The prefix
// alone names no channel, which the list of unknown texts below checks.
constexpr std::string_view cdn = "http://officecdn.microsoft.com/pr/";

// The channels as Microsoft's documentation lists them, written out here on their own.
struct DocumentedChannel {
  std::string_view id;
  std::string_view name;
  // When false, status's channel line is expected to end with ": Microsoft offers no Copilot on
  // this channel" and copilotOffered to be false.
  bool copilot;
};
// Each row is used twice: the lookup test tries its identifier in five spellings, and
// machine_cases builds one machine from it. A row added here is covered by both without further
// changes.
constexpr DocumentedChannel documented[] = {
    {"492350f6-3a01-4f97-b9c0-c7c6ddf67d60", "Current Channel", true},
    {"64256afe-f5d9-4f86-8936-8840a6a4f5be", "Current Channel (Preview)", true},
    {"55336b82-a18d-4dd6-b5f6-9e5095c314a6", "Monthly Enterprise Channel", true},
    {"7ffbc6bf-bc32-4f92-8982-f9dd17fd3114", "Semi-Annual Enterprise Channel", false},
    {"b8f9b850-328d-4355-9145-c59439a0c4cf", "Semi-Annual Enterprise Channel (Preview)", false},
    {"5440fd1f-7ecb-4221-8110-145efaa6372f", "Beta Channel", true},
};

TEST(OfficeChannels, EachDocumentedIdentifierNamesItsChannelInEveryFormItIsStoredIn) {
  for (const DocumentedChannel& channel : documented) {
    const std::string id(channel.id);
    std::string upper = id;
    // std::toupper is undefined for negative values other than EOF, so each char goes through
    // unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The spellings are a URL, a URL with capitals and a closing slash, the bare identifier, one
    // in braces with capitals, and one with spaces around it.
    for (const std::string& stored : {std::string(cdn) + id, std::string(cdn) + upper + "/", id,
                                      "{" + upper + "}", " " + id + " "}) {
      const OfficeChannel* found = channel_named_by(stored);
      // ASSERT rather than EXPECT, since the next lines dereference found.
      ASSERT_NE(found, nullptr) << stored;
      EXPECT_EQ(found->name, channel.name) << stored;
      EXPECT_EQ(found->copilot, channel.copilot) << stored;
    }
  }
  // The lookup must match a whole identifier: one text lacks the last digit, one has an x after
  // it, and the last is well formed but not in the table above.
  for (const std::string_view unknown :
       {"", "http://officecdn.microsoft.com/pr/", "Current", "492350f6-3a01-4f97-b9c0-c7c6ddf67d6",
        "http://officecdn.microsoft.com/pr/492350f6-3a01-4f97-b9c0-c7c6ddf67d60x",
        "f2e724c1-748f-4b47-8fb8-8e0d210e9208"}) {
    EXPECT_EQ(channel_named_by(unknown), nullptr) << unknown;
  }
}

// The whole name has to match, apart from case. EXCELCNV.EXE both starts with EXCEL and ends with
// .EXE, so a test of either end alone would take it for Excel.
TEST(ExcelProcess, IsFoundByItsProgramNameInEitherCase) {
  EXPECT_TRUE(is_excel_program("EXCEL.EXE"));
  EXPECT_TRUE(is_excel_program("excel.exe"));
  EXPECT_TRUE(is_excel_program("Excel.Exe"));
  for (const std::string_view other :
       {"EXCEL", "EXCEL.EXE.old", "XEXCEL.EXE", "EXCELCNV.EXE", ""}) {
    EXPECT_FALSE(is_excel_program(other)) << other;
  }
}

// The CDN URL comes first because most callers give only that, while the structure holds the
// update channel before it; the initializer swaps them back. The products text ends in a comma on
// purpose: the expected outputs list two products, with no empty third. The final 0 is the error
// number, which the unreadable case sets to 5.
OfficeConfiguration click_to_run(std::optional<std::string> cdn_base_url,
                                 std::optional<std::string> update_channel = std::nullopt) {
  return {Found::click_to_run,       "16.0.17928.20114",      "O365ProPlusRetail, VisioProRetail,",
          std::move(update_channel), std::move(cdn_base_url), 0};
}

// One simulated machine with the exact output expected for it. Both JSON fields hold raw text that
// is pasted into the expected answer, so spacing and member order count.
struct MachineCase {
  std::string name;
  OfficeConfiguration office;
  ExcelState excel;
  std::vector<std::string> lines;  // status's lines after "In force: ..."
  std::string office_json;
  std::string excel_json;
};

// The tail of an office object whose details are all null, closing brace included. A case puts
// only the opening and its "found" member in front.
const std::string none_json = R"("version":null,"products":null,"channel":null,)"
                              R"("channelId":null,"channelFrom":null,"copilotOffered":null})";
const std::string version_line = "Office version (Click-to-Run): 16.0.17928.20114";
const std::string products_line = "Office products: O365ProPlusRetail, VisioProRetail";
// The head of an office object, left open after a comma: the case adds the channel members and the
// closing brace.
const std::string read_json =
    R"({"found":"clickToRun","version":"16.0.17928.20114","products":["O365ProPlusRetail","VisioProRetail"],)";

std::vector<MachineCase> machine_cases() {
  std::vector<MachineCase> cases;
  for (const DocumentedChannel& channel : documented) {
    const std::string url = std::string(cdn) + std::string(channel.id);
    // With no update channel set, the CDN URL decides. channelId repeats the stored URL whole, and
    // channelFrom names the value it came from.
    cases.push_back({std::string(channel.name),
                     click_to_run(url),
                     ExcelState::not_running,
                     {version_line, products_line,
                      "Office update channel: " + std::string(channel.name) +
                          (channel.copilot ? "" : ": Microsoft offers no Copilot on this channel")},
                     read_json + R"("channel":")" + std::string(channel.name) +
                         R"(","channelId":")" + url +
                         R"(","channelFrom":"CDNBaseUrl","copilotOffered":)" +
                         (channel.copilot ? "true" : "false") + "}",
                     "false"});
  }
  const std::string semi_annual = std::string(cdn) + "7ffbc6bf-bc32-4f92-8982-f9dd17fd3114";
  // The two values disagree, so the result shows which one wins: the CDN URL alone would give the
  // Semi-Annual channel and copilotOffered false. channelId keeps the braces and capitals as
  // stored.
  cases.push_back({"assigned channel first, Excel running",
                   click_to_run(semi_annual, "{492350F6-3A01-4F97-B9C0-C7C6DDF67D60}"),
                   ExcelState::running,
                   {version_line, products_line, "Office update channel: Current Channel",
                    "Excel is running: restart Excel for a change to take effect."},
                   read_json + R"("channel":"Current Channel",)"
                               R"("channelId":"{492350F6-3A01-4F97-B9C0-C7C6DDF67D60}",)"
                               R"("channelFrom":"UpdateChannel","copilotOffered":true})",
                   "true"});
  cases.push_back({"unknown identifier, shown escaped",
                   click_to_run(std::string(cdn) + "0000\x1b[31m"),
                   ExcelState::unknown,
                   {version_line, products_line,
                    "Office update channel: http://officecdn.microsoft.com/pr/0000\\x1B[31m (a "
                    "channel ambrelctl does not know)"},
                   read_json +
                       R"("channel":null,"channelId":"http://officecdn.microsoft.com/pr/)"
                       R"(0000\u001b[31m","channelFrom":"CDNBaseUrl","copilotOffered":null})",
                   "null"});
  // Click-to-Run is found here, so each missing detail gets its own "not recorded" line, unlike
  // the next case, where a single line stands for the whole section.
  cases.push_back({"no values",
                   {Found::click_to_run, std::nullopt, std::nullopt, "", std::nullopt, 0},
                   ExcelState::not_running,
                   {"Office version (Click-to-Run): not recorded", "Office products: not recorded",
                    "Office update channel: not recorded"},
                   R"({"found":"clickToRun",)" + none_json,
                   "false"});
  // The empty braces also check that a default OfficeConfiguration means not found.
  cases.push_back({"no Office",
                   {},
                   ExcelState::not_running,
                   {"Microsoft 365 Apps not found: the values are for Office 16.0 Click-to-Run"},
                   R"({"found":"notFound",)" + none_json,
                   "false"});
  cases.push_back({"not Windows",
                   {Found::not_windows, {}, {}, {}, {}, 0},
                   ExcelState::unknown,
                   {"Office: not looked for: this is not Windows, and no Office reads the "
                    "simulated hive"},
                   R"({"found":"notWindows",)" + none_json,
                   "null"});
  // The version "16.0" is given but must not be reported: after a failed read the details are all
  // null. The Excel line still follows, as it does not depend on that read.
  cases.push_back({"unreadable, Excel running",
                   {Found::unreadable, "16.0", {}, {}, {}, 5},
                   ExcelState::running,
                   {"Office: the Click-to-Run configuration could not be read (access denied, "
                    "error 5)",
                    "Excel is running: restart Excel for a change to take effect."},
                   R"({"found":"unreadable","error":5,)" + none_json,
                   "true"});
  return cases;
}

// The "In force: " line itself is left out, because after is set only once the line has been
// handled: "In force: none\nA\nB\n" gives A and B. Without such a line the result is empty, and
// the comparison with a case's lines fails.
std::vector<std::string> lines_after_in_force(const std::string& out) {
  std::vector<std::string> lines;
  bool after = false;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    if (after) lines.push_back(line);
    after = after || line.rfind("In force: ", 0) == 0;
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class OfficeSection : public hive::testing::OnEveryHive<hive::testing::HiveKind> {
 protected:
  // The base goes first, since run needs hive(). The unblock gives the test a hive with nothing in
  // force, which its first status --json expects.
  void SetUp() override {
    OnEveryHive::SetUp();
    ASSERT_EQ(run(UnblockRequest{}, {}).status, exit_success);
  }
  // Runs even when the test body stopped at a failed assertion midway, so a block is not left in
  // the hive; it has to come before the base's own teardown.
  void TearDown() override {
    Outcome ignored = run(UnblockRequest{}, {});
    (void)ignored;
    OnEveryHive::TearDown();
  }

  Outcome run(const Operation& operation, const MachineCase& machine) {
    std::string out_text;
    std::string err_text;
    Output out(out_text);
    Output err(err_text);
    // The lambdas refer to machine without copying it. That holds for the {} callers too, as their
    // temporary lives until run returns.
    const Machine given{[&] { return machine.office; }, [&] { return machine.excel; }};
    const int status =
        run_operation(operation, hive(), HiveSource{"test hive", {}}, given, out, err);
    return {status, out_text, err_text};
  }
};

// All machines share one hive, so each round must end unblocked, as it began. Otherwise the next
// round's "inForce":"none" and its failing check deep would not hold.
TEST_P(OfficeSection, StatusTellsEachMachineAndNoneChangesAnExit) {
  for (const MachineCase& c : machine_cases()) {
    SCOPED_TRACE(c.name);
    const Outcome text = run(StatusRequest{}, c);
    EXPECT_EQ(text.status, exit_success) << text.err;
    EXPECT_EQ(lines_after_in_force(text.out), c.lines) << text.out;

    const Outcome json = run(StatusRequest{true}, c);
    EXPECT_EQ(json.status, exit_success) << json.err;
    const std::string members = R"("inForce":"none","office":)" + c.office_json +
                                R"(,"excelRunning":)" + c.excel_json + "}\n";
    // Without this check a shorter answer would make the subtraction below wrap around, and substr
    // would throw.
    ASSERT_GE(json.out.size(), members.size());
    EXPECT_EQ(json.out.substr(json.out.size() - members.size()), members) << json.out;

    // The block's verdicts are the values' alone.
    EXPECT_EQ(run(CheckRequest{policy::BlockLevel::none}, c).status, exit_success);
    // The same check fails here and succeeds after the block, also for a machine without Office or
    // on a channel without Copilot.
    EXPECT_EQ(run(CheckRequest{policy::BlockLevel::deep}, c).status, exit_failure);
    const Outcome blocked = run(BlockRequest{policy::BlockLevel::deep}, c);
    EXPECT_EQ(blocked.status, exit_success) << blocked.err;
    // The restart line is printed when values changed, which is certain here because the round
    // started unblocked.
    EXPECT_NE(blocked.out.find(std::string(restart_line(c.excel)) + "\n"), std::string::npos)
        << blocked.out;
    EXPECT_EQ(run(StatusRequest{}, c).status, exit_success);
    EXPECT_EQ(run(CheckRequest{policy::BlockLevel::deep}, c).status, exit_success);
    const Outcome unblocked = run(UnblockRequest{}, c);
    EXPECT_EQ(unblocked.status, exit_success) << unblocked.err;
    EXPECT_NE(unblocked.out.find(std::string(restart_line(c.excel)) + "\n"), std::string::npos)
        << unblocked.out;
  }
}

// Only a running Excel changes the restart line; nothing else says Excel runs.
TEST(RestartLine, NamesTheRunningExcel) {
  // This says "the change", while status's own line says "a change", so the two texts are not
  // interchangeable.
  EXPECT_EQ(restart_line(ExcelState::running),
            "Excel is running: restart Excel for the change to take effect.");
  EXPECT_EQ(restart_line(ExcelState::not_running), "Restart Excel for the change to take effect.");
  EXPECT_EQ(restart_line(ExcelState::unknown), "Restart Excel for the change to take effect.");
}

// A TEST_P runs only through an instantiation; this one repeats the test for each kind
// hive_kinds() returns, named by kind_name.
INSTANTIATE_TEST_SUITE_P(AllHives, OfficeSection, ::testing::ValuesIn(hive::testing::hive_kinds()),
                         hive::testing::kind_name);

}  // namespace
}  // namespace ambrel::cli
