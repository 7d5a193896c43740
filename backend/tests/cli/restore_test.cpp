// export current and import: the user's own values go out exactly as the hive holds them and
// come back exactly, through the store; a file that names anything else changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/line/ctl_format.hpp"
#include "cli/operations/ctl_commands.hpp"
#include "cli/operations/ctl_export.hpp"
#include "cli/operations/ctl_restore.hpp"
#include "file_bytes.hpp"
#include "hive/reg_encoding.hpp"
#include "hive/reg_file.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "policy/registry_values.hpp"
#include "temp_folder.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::cli {
namespace {

namespace fs = std::filesystem;
using hive::ValueType;
using hive::sim::HiveOperation;
using hive::sim::SimulatedHive;
using policy::policy_catalogue;
using policy::StoredValue;
using test_support::Bytes;
using test_support::read_bytes;
using test_support::write_bytes;

// What one command run leaves for a test to judge: its exit status and the text it sent to each of
// its two outputs.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs one operation against the given hive in-process, with no console: each Output writes into a
// local string. The strings are copied into the result while both Output objects are still alive,
// so a test sees only text that Output has already passed on by then.
Outcome run(Operation operation, hive::Hive& hive) {
  std::string out_text;
  std::string err_text;
  Output out(out_text);
  Output err(err_text);
  const HiveSource source{"test hive", {}};
  const int status = run_operation(operation, hive, source, out, err);
  return {status, out_text, err_text};
}

// UTF-16LE bytes without a terminator or byte order mark; text_value adds the first and reg_file
// the second.
Bytes utf16(std::u16string_view text) {
  Bytes bytes = text::utf16le_bytes(text);
  return bytes;
}

StoredValue text_value(ValueType type, std::u16string_view text) {
  Bytes data = utf16(text);
  // Registry text is stored with its terminating NUL, which is one UTF-16 code unit and so two
  // zero bytes: "1" becomes 31 00 00 00.
  data.insert(data.end(), {0, 0});
  return {type, data};
}

// Little-endian REG_DWORD data built from the low byte alone, so the number must stay below 256:
// 18 gives 12 00 00 00, but 256 would give four zero bytes.
StoredValue dword_value(std::uint32_t number) {
  return {ValueType::dword, {static_cast<std::uint8_t>(number), 0, 0, 0}};
}

// Builds a file as it would lie on disk: the byte order mark FF FE, then the text in UTF-16LE. The
// text is taken as given, so a caller can hand in broken content as well as good.
Bytes reg_file(std::u16string_view text) {
  Bytes bytes{0xFF, 0xFE};
  const Bytes units = utf16(text);
  bytes.insert(bytes.end(), units.begin(), units.end());
  return bytes;
}

// Gives each test a temporary folder of its own, so hive files and export files of different tests
// do not meet. Within one test the folder is shared by all loop passes, and files left by one pass
// are still there in the next.
class Restore : public ::testing::Test {
 protected:
  // Only joins the path; the file need not exist, which the tests for missing and unwritten files
  // rely on.
  fs::path file(const char* name) const { return folder_ / name; }

  test_support::TempFolder folder_{"ambrel-restore"};
};

// A state of the twelve values: for each row the value to plant, or nullopt for absent.
using PriorState = std::array<std::optional<StoredValue>, 12>;

// Makes the twelve rows of the hive equal to the state, whatever they held before. Absent rows are
// deleted rather than skipped, because tests plant one state after another over the same hive or
// hive file. A failed ASSERT_TRUE leaves only this function: the test is marked as failed but runs
// on.
void plant(hive::Hive& hive, const PriorState& state) {
  for (std::size_t i = 0; i < state.size(); ++i) {
    // Index i of a state is row i of the catalogue; the messages of the commands count from 1, so
    // index 7 is their row 8.
    const auto& row = policy_catalogue[i];
    if (state[i]) {
      ASSERT_TRUE(policy::write_stored_value(hive, row.key_path, row.value_name, *state[i]));
    } else {
      policy::delete_value(hive, row.key_path, row.value_name);
    }
  }
}

// The value that blocks row i, in the stored form: a number becomes a REG_DWORD, and a row whose
// blocking value is not a number gets the text "false" that is fixed here. A text row blocking
// with another text would need a change in this helper.
std::optional<StoredValue> blocking_value(std::size_t i) {
  const auto& row = policy_catalogue[i];
  if (const auto* number = std::get_if<std::uint32_t>(&row.blocking)) return dword_value(*number);
  return text_value(ValueType::sz, u"false");
}

// Builds the named starting states that export and import must survive. The order of the returned
// list matters, since the test of cut files picks the mix by its index 4.
std::vector<std::pair<std::string, PriorState>> prior_states() {
  PriorState absent{};
  PriorState blocking{};
  PriorState other{};
  PriorState wrong_type{};
  PriorState mix{};
  // Types the catalogue never writes, data the quoted form cannot hold, and a big-endian one.
  const std::vector<StoredValue> odd = {
      text_value(ValueType::sz, u"1"),
      text_value(ValueType::multi_sz, u"false\0second"),
      {ValueType::qword, {1, 0, 0, 0, 0, 0, 0, 0}},
      {ValueType::binary, {}},
      text_value(ValueType::expand_sz, u"%USERPROFILE%\\x"),
      {ValueType::dword_big_endian, {0, 0, 0, 1}},
      text_value(ValueType::sz, u"quote \" back\\slash\r\nnew line"),
      {ValueType::none, {0xde, 0xad}},
      {static_cast<ValueType>(0x12345), {1, 2, 3}},
      dword_value(0),
      text_value(ValueType::sz, u"FALSE"),
      text_value(ValueType::sz, u"\u00fc\u20ac unicode"),
  };
  // Lengths no tool should write, but a hive may hold: they come back as they were.
  PriorState odd_lengths{};
  // Eight bytes for a REG_DWORD, three bytes for a text (ending inside a code unit) and two for a
  // big-endian number. The other nine rows of this state stay absent.
  odd_lengths[7] = StoredValue{ValueType::dword, {1, 0, 0, 0, 0, 0, 0, 0}};
  odd_lengths[4] = StoredValue{ValueType::sz, {0x41, 0, 0x42}};
  odd_lengths[0] = StoredValue{ValueType::dword_big_endian, {0, 1}};
  for (std::size_t i = 0; i < 12; ++i) {
    blocking[i] = blocking_value(i);
    const bool number = policy_catalogue[i].kind() == policy::SettingKind::dword;
    // The number depends on the row, from 7 at index 0 to 18 at index 11, so no two number rows
    // hold the same data and a value that lands in the wrong row can be told apart.
    other[i] = number ? dword_value(7 + static_cast<std::uint32_t>(i))
                      : text_value(ValueType::sz, u"true");
    wrong_type[i] = odd[i];
    // Spreads four sorts of value over the rows: indexes 0, 4 and 8 stay absent, 1, 5 and 9 block,
    // 2, 6 and 10 hold other data, and 3, 7 and 11 hold odd data. One file then has deletions and
    // several value types side by side.
    switch (i % 4) {
      case 0:
        break;
      case 1:
        mix[i] = blocking[i];
        break;
      case 2:
        mix[i] = other[i];
        break;
      default:
        mix[i] = odd[i];
    }
  }
  return {{"absent", absent},         {"blocking", blocking}, {"other data", other},
          {"wrong type", wrong_type}, {"mix", mix},           {"odd lengths", odd_lengths}};
}

// export current, block deep, import: the audit is what it was, for each prior state.
TEST_F(Restore, EachPriorStateComesBackExactly) {
  for (const auto& [name, state] : prior_states()) {
    SCOPED_TRACE(name);
    // The hive file is the same in each pass, so this hive starts with what the previous state
    // left behind, and plant has to clear it.
    SimulatedHive hive(file("hkcu.reg"));
    plant(hive, state);
    const Outcome before = run(AuditRequest{true}, hive);
    ASSERT_EQ(before.status, exit_success) << before.err;
    const fs::path saved = file("saved.reg");
    // The second member asks to overwrite: from the second state on, saved.reg already exists and
    // the export would otherwise be refused.
    const Outcome exported = run(ExportCurrentRequest{saved.string(), true}, hive);
    ASSERT_EQ(exported.status, exit_success) << exported.err;
    // Moves the hive away from the saved state, so that the import has something to undo. Without
    // this step an import that did nothing could pass.
    ASSERT_EQ(run(BlockRequest{policy::BlockLevel::deep}, hive).status, exit_success);
    const Outcome imported = run(ImportRequest{saved.string()}, hive);
    EXPECT_EQ(imported.status, exit_success) << imported.err;
    // The audits are compared as whole texts, so a difference in any row they show fails the test,
    // not just a change of the block level.
    EXPECT_EQ(run(AuditRequest{true}, hive).out, before.out);
    // A fresh hive on the same file sees the same: the change was stored.
    SimulatedHive reopened(file("hkcu.reg"));
    EXPECT_EQ(run(AuditRequest{true}, reopened).out, before.out);
  }
}

TEST_F(Restore, ExportCurrentWritesEachValueWithItsOwnTypeAndAbsentOnesAsDeletions) {
  SimulatedHive hive;
  PriorState state{};
  // Each planted row checks another way of writing: a type without a short form goes out as hex
  // with its type number, here hex(5) for the big-endian number, while plain text goes out quoted.
  // The nine rows left absent must appear as "name"=- so that a later import deletes them.
  state[0] = StoredValue{ValueType::dword_big_endian, {0, 0, 0, 1}};
  state[3] = text_value(ValueType::sz, u"false");
  state[5] = text_value(ValueType::sz, u"0");
  plant(hive, state);
  const std::string text = text::utf16_to_utf8(current_export_text(policy::read_catalogue(hive)));
  // A search with rfind from position 0 can match only at the start, so this checks that the text
  // begins with the header, a blank line and a first key under the current user.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\", 0), 0u);
  for (const char* line :
       {"\"TurnOffCallout\"=hex(5):00,00,00,01\r\n",
        "\"Microsoft.Office.HelpPaneHost\"=\"false\"\r\n", "\"EnableCopilot\"=\"0\"\r\n",
        "\"CopilotPinning\"=-\r\n", "\"SendTelemetry\"=-\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
  }
}

TEST_F(Restore, ExportCurrentOfAnUnreadableValueExitsThreeAndWritesNothing) {
  SimulatedHive hive;
  ASSERT_EQ(run(BlockRequest{policy::BlockLevel::deep}, hive).status, exit_success);
  // The refusal is set after the block has been written, so only the export meets it. The rule
  // names a key, while the expected message names the value under it that could not be read.
  hive.refuse(HiveOperation::read, u"Software\\Microsoft\\Office\\Common");
  const Outcome result = run(ExportCurrentRequest{file("out.reg").string(), false}, hive);
  EXPECT_EQ(result.status, exit_unreadable);
  EXPECT_NE(result.err.find("Software\\Microsoft\\Office\\Common\\DisableCopilot: access denied"),
            std::string::npos)
      << result.err;
  // One unreadable row is enough to give up the whole export; a file with the remaining rows must
  // not be left behind.
  EXPECT_FALSE(fs::exists(file("out.reg")));
}

TEST_F(Restore, ExportCurrentKeepsAnExistingFileWithoutForce) {
  SimulatedHive hive;
  write_bytes(file("out.reg"), {'x'});
  EXPECT_EQ(run(ExportCurrentRequest{file("out.reg").string(), false}, hive).status, exit_usage);
  EXPECT_EQ(read_bytes(file("out.reg")), Bytes{'x'});
  EXPECT_EQ(run(ExportCurrentRequest{file("out.reg").string(), true}, hive).status, exit_success);
}

// The fixed export files import too, over any state, and give their state.
TEST_F(Restore, ImportOfAStateExportGivesThatState) {
  // Each of the three fixed states is imported over each prior state, so the result must not
  // depend on what the hive held, odd types and lengths included.
  for (const policy::BlockLevel state :
       {policy::BlockLevel::none, policy::BlockLevel::standard, policy::BlockLevel::deep}) {
    for (const auto& [name, prior] : prior_states()) {
      SCOPED_TRACE(std::string(policy::block_level_name(state)) + " over " + name);
      SimulatedHive hive;
      plant(hive, prior);
      write_bytes(file("state.reg"), export_file_bytes(state));
      const Outcome imported = run(ImportRequest{file("state.reg").string()}, hive);
      EXPECT_EQ(imported.status, exit_success) << imported.err;
      // Two commands judge the result independently: check compares the hive with the expected
      // state, and status has to name the same level by itself.
      const Outcome checked = run(CheckRequest{state}, hive);
      EXPECT_EQ(checked.status, exit_success) << checked.out;
      const Outcome status = run(StatusRequest{true}, hive);
      EXPECT_NE(status.out.find(std::string("\"level\":\"") +
                                std::string(policy::block_level_name(state)) + "\""),
                std::string::npos)
          << status.out;
    }
  }
}

// The `export deep` file without row `row` (0-based).
Bytes without_row(std::size_t row) {
  std::string text = export_text(policy::BlockLevel::deep);
  // The closing quote and the equals sign belong to the search text, so a longer name that merely
  // starts the same way does not match. The first match is the one removed, which matters for a
  // name that stands under more than one key.
  const std::string line = "\"" + std::string(policy_catalogue[row].value_name) + "\"=";
  const auto start = text.find(line);
  // Removes the line together with its line break, so no blank line is left in its place. The
  // length runs from the start of the line to two characters past the start of "\r\n". The name
  // must be in the file, as erase throws on a start of npos.
  text.erase(start, text.find("\r\n", start) + 2 - start);
  return reg_file(text::utf8_to_utf16(text));
}

// The `export deep` file without its last `count` line breaks.
Bytes without_line_breaks(int count) {
  std::u16string text = text::utf8_to_utf16(export_text(policy::BlockLevel::deep));
  // Each pass takes out the last "\r\n" in the text. The export ends in a blank line, so the first
  // pass removes that line and the second takes the line break off the last value.
  for (int i = 0; i < count; ++i) text.erase(text.rfind(u"\r\n"), 2);
  return reg_file(text);
}

// An `export current` file in which row `row` (0-based) holds REG_BINARY `data`.
Bytes with_row_data(std::size_t row, Bytes data) {
  const auto statements = catalogue_statements([&](std::size_t i) -> std::optional<StoredValue> {
    if (i == row) return StoredValue{ValueType::binary, data};
    // The other rows are given as absent and go out as deletions, so the file still names all
    // twelve rows and the data of this one row is the only reason to refuse it.
    return std::nullopt;
  });
  return hive::encode_reg_text(hive::format_reg_statements(statements));
}

// Whatever is wrong with the file, import exits 2 naming the line, and the hive file stays
// byte for byte as it was.
TEST_F(Restore, AHostileFileChangesNothing) {
  const std::u16string head =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Common]\r\n"
      u"\"DisableCopilot\"=dword:00000000\r\n";
  const Bytes full = reg_file(head + u"\r\n");
  Bytes odd_cut = full;
  // The byte order mark and each code unit take two bytes, so the full size is even and taking off
  // 7 leaves an odd count.
  odd_cut.resize(full.size() - 7);  // ends inside a UTF-16 code unit
  Bytes line_cut = reg_file(
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Common]\r\n"
      u"\"DisableCop");
  const std::vector<std::tuple<std::string, Bytes, std::string>> cases = {
      {"a thirteenth value", reg_file(head + u"\"DisableCopilotToo\"=dword:00000001\r\n"),
       "line 5: \"DisableCopilotToo\" under HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\"
       "Common is not one of the twelve values"},
      {"another key", reg_file(head + u"\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n"),
       "line 6: HKEY_CURRENT_USER\\Software\\Other is not a key of the twelve values"},
      {"the default value", reg_file(head + u"@=\"x\"\r\n"), "line 5: "},
      {"a key deletion",
       reg_file(head + u"\r\n[-HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Common]\r\n"),
       "line 6: deletes the key HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Common"},
      {"hex(4) with a byte of three digits",
       reg_file(head + u"\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\16.0\\Excel\\"
                       u"Options]\r\n\"EnableCopilot\"=hex(4):100,00,00,00\r\n"),
       "Line 7 of the registry file: hex data must be two-digit hex bytes"},
      {"hex(7) cut short at the end of the file",
       reg_file(head + u"\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\16.0\\Excel\\"
                       u"Options]\r\n\"EnableCopilot\"=hex(7):66,00,\\\r\n"),
       "the file ends in the middle of a hex value"},
      {"a row given twice", reg_file(head + u"\"disablecopilot\"=-\r\n"),
       "line 5: row 8 is given again (first on line 4)"},
      {"a malformed line", reg_file(head + u"DisableCopilot=1\r\n"), "Line 5 of the registry file"},
      {"a truncated UTF-16 file", odd_cut, "UTF-16"},
      {"a file cut inside a line", line_cut, "Line 4 of the registry file"},
      {"no header", reg_file(u"[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Common]\r\n"),
       "Line 1 of the registry file"},
      {"none of the twelve", reg_file(u"Windows Registry Editor Version 5.00\r\n\r\n"),
       "gives none of the twelve values"},
      {"eleven of the twelve", without_row(0),
       "line 33: the file ends without row 1 (Software\\Policies\\Microsoft\\office\\16.0\\"
       "common\\officeai | TurnOffCallout); an import file gives all twelve values"},
      {"one of the twelve", reg_file(head + u"\r\n"),
       "line 5: the file ends without row 1 (Software\\Policies\\Microsoft\\office\\16.0\\"
       "common\\officeai | TurnOffCallout) and 10 more"},
      {"a last line without its line break", without_line_breaks(2),
       "line 33: the last line has no line break; the file may have been cut short"},
      {"a value larger than import takes", with_row_data(7, Bytes(import_value_limit + 1, 0x41)),
       "row 8 gives 8193 bytes of data, more than the 8192 a value may give"},
  };
  for (const auto& [name, bytes, reason] : cases) {
    SCOPED_TRACE(name);
    const fs::path hive_file = file("hkcu.reg");
    {
      // This hive lives only inside the braces: it writes the deep block to the file and is gone
      // before the bytes are read and a second hive is opened on the same file.
      SimulatedHive hive(hive_file);
      ASSERT_EQ(run(BlockRequest{policy::BlockLevel::deep}, hive).status, exit_success);
    }
    // Taken after the block and before the import, so the comparison at the end covers the import
    // alone.
    const Bytes stored = read_bytes(hive_file);
    write_bytes(file("hostile.reg"), bytes);
    SimulatedHive hive(hive_file);
    const Outcome result = run(ImportRequest{file("hostile.reg").string()}, hive);
    EXPECT_EQ(result.status, exit_usage) << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << result.err;
    // Comparing bytes is stricter than comparing audits: it would also show a rewrite of the file
    // that left the twelve values alone.
    EXPECT_EQ(read_bytes(hive_file), stored);
  }
}

// A file cut short at any byte (a full disk, a killed copy) is refused; the only cuts taken
// leave every value line whole (they lose the blank line at the end), and have the whole
// file's effect. No cut sets a value the file does not give.
TEST_F(Restore, AFileCutAtAnyByteIsRefusedOrHasTheWholeFilesEffect) {
  PriorState state = prior_states()[4].second;  // mix: blocking, other and odd data, absent rows
  state[1] = dword_value(1);
  // With 100 bytes the hex data runs over several lines, so some cuts fall right after a continued
  // line, where what is left could be mistaken for a shorter value.
  state[5] = StoredValue{ValueType::binary, Bytes(100, 0x5a)};  // hex continued over lines
  SimulatedHive source;
  plant(source, state);
  const fs::path whole = file("whole.reg");
  ASSERT_EQ(run(ExportCurrentRequest{whole.string(), false}, source).status, exit_success);
  const Bytes bytes = read_bytes(whole);

  // Each import runs over the deep block, which differs from the file in every row.
  const auto import_over_deep = [&](const fs::path& path) {
    // A new hive for each call, so nothing that one cut changed can carry over to the next.
    SimulatedHive hive;
    EXPECT_EQ(run(BlockRequest{policy::BlockLevel::deep}, hive).status, exit_success);
    const int status = run(ImportRequest{path.string()}, hive).status;
    // The audit is taken whatever the import answered, since a refused import also has to be shown
    // to have changed nothing.
    return std::make_pair(status, run(AuditRequest{true}, hive).out);
  };
  const auto [whole_status, whole_audit] = import_over_deep(whole);
  ASSERT_EQ(whole_status, exit_success);
  // The reference for refused cuts: the audit of a hive that saw the deep block and no import.
  SimulatedHive deep;
  ASSERT_EQ(run(BlockRequest{policy::BlockLevel::deep}, deep).status, exit_success);
  const std::string deep_audit = run(AuditRequest{true}, deep).out;

  std::size_t taken = 0;
  // Starts with an empty file and stops one byte short of the whole one, which has been imported
  // above.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    write_bytes(file("cut.reg"), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    const auto [status, audit] = import_over_deep(file("cut.reg"));
    // A refused cut must leave the deep block as it was. Any other status counts as taken and has
    // to be success with the audit of the whole file; a result in between fails.
    if (status == exit_usage) {
      EXPECT_EQ(audit, deep_audit) << "a refused cut of " << length << " bytes changed values";
      continue;
    }
    ++taken;
    EXPECT_EQ(status, exit_success) << length;
    EXPECT_EQ(audit, whole_audit) << "a cut of " << length << " bytes set other values";
    // Only the blank line at the end may be lost: "\r\n" in UTF-16, or its "\n" alone.
    EXPECT_GE(length, bytes.size() - 6) << length;
  }
  std::cout << taken << " of " << bytes.size() << " cuts taken\n";
  // A cut inside a code unit is refused as broken UTF-16, which leaves size - 2, size - 4 and size
  // - 6 as the lengths that the bound in the loop can let through.
  EXPECT_LE(taken, 3u);
}

// A path that is not a regular file of at most 1 MiB is refused before it is read.
TEST_F(Restore, OnlyARegularFileOfBoundedSizeIsRead) {
  fs::create_directory(file("folder.reg"));
  write_bytes(file("large.reg"), export_file_bytes(policy::BlockLevel::deep));
  // Grows a valid export to one byte over the limit, 1048576 + 1 = 1048577. The added bytes are
  // zeros, but the expected message speaks of the size, not of the content.
  fs::resize_file(file("large.reg"), import_file_limit + 1);
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {file("missing.reg"), "cannot read " + file("missing.reg").string() + ": No such file"},
      {file("folder.reg"), "cannot read " + file("folder.reg").string() + ": it is a folder"},
      {file("large.reg"), file("large.reg").string() + " holds 1048577 bytes, more than the " +
                              "1048576 bytes an import file may hold; nothing was imported"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path.string());
    SimulatedHive hive;
    const Outcome result = run(ImportRequest{path.string()}, hive);
    EXPECT_EQ(result.status, exit_usage);
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << result.err;
  }
}

// What import would refuse, export current does not write.
TEST_F(Restore, ExportCurrentRefusesAValueImportWouldNotTakeBack) {
  SimulatedHive hive;
  PriorState state{};
  // Exactly 8192 bytes, the largest size still accepted, and the import below proves that it can
  // be taken back.
  state[6] = StoredValue{ValueType::binary, Bytes(import_value_limit, 1)};
  plant(hive, state);
  ASSERT_EQ(run(ExportCurrentRequest{file("at-limit.reg").string(), false}, hive).status,
            exit_success);
  EXPECT_EQ(run(ImportRequest{file("at-limit.reg").string()}, hive).status, exit_success);
  // One more byte makes 8193, the first size that is refused. Export applies the limit itself, so
  // a user learns of it while the value still exists and not when importing.
  state[6]->data.push_back(1);
  plant(hive, state);
  const Outcome result = run(ExportCurrentRequest{file("over.reg").string(), false}, hive);
  EXPECT_EQ(result.status, exit_failure);
  EXPECT_NE(result.err.find("row 7 (" + value_path(policy_catalogue[6]) +
                            ") holds 8193 bytes of data, more than the 8192 import takes back"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(file("over.reg")));
}

// Rows 1, 2, 3, 9 and 10 live under Software\Policies: the rest is imported, and those five
// are listed with what the file gives, what the hive holds and why. The file is the deep
// export and the deep block stands without them, so import exits 0; --strict exits 1.
TEST_F(Restore, RowsThatDidNotTakeAreListedWithTheirCause) {
  for (const bool strict : {false, true}) {
    SimulatedHive hive;
    hive.refuse(HiveOperation::set_value, u"Software\\Policies");
    write_bytes(file("deep.reg"), export_file_bytes(policy::BlockLevel::deep));
    const Outcome result = run(ImportRequest{file("deep.reg").string(), strict}, hive);
    EXPECT_EQ(result.status, strict ? exit_failure : exit_success) << result.err;
    if (strict) {
      EXPECT_NE(result.err.find("import did not take: 5 of 12 values"), std::string::npos)
          << result.err;
    }
    EXPECT_NE(result.err.find("row 10: Software\\Policies\\Microsoft\\office\\common\\"
                              "clienttelemetry | sendtelemetry | expected REG_DWORD 3 | found "
                              "absent | refused: read-only to you (access denied, error 5)\n"),
              std::string::npos)
        << result.err;
    for (const char* row : {"row 4: ", "row 8: ", "row 11: ", "row 12: "}) {
      EXPECT_EQ(result.err.find(row), std::string::npos) << row;
    }
    EXPECT_EQ(
        policy::read_dword(hive, policy_catalogue[7].key_path, policy_catalogue[7].value_name), 1u);
  }
}

// The whole import is one store operation: one lock, one replacement of the file.
TEST_F(Restore, ImportIsOneOperation) {
  // The hive needs a file here, because the test counts how often that file is read.
  SimulatedHive hive(file("hkcu.reg"));
  ASSERT_EQ(run(BlockRequest{policy::BlockLevel::standard}, hive).status, exit_success);
  write_bytes(file("deep.reg"), export_file_bytes(policy::BlockLevel::deep));
  // The count is taken after the block, so its own reads are left out. An import that opened the
  // store anew for each row would raise the count by more than one.
  const auto reads = hive.file_reads();
  EXPECT_EQ(run(ImportRequest{file("deep.reg").string()}, hive).status, exit_success);
  EXPECT_EQ(hive.file_reads(), reads + 1);
}

}  // namespace
}  // namespace ambrel::cli
