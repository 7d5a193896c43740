// What ambrelctl refuses to write over, and how it shows a name, on both systems (natively and
// under Wine): the hive by any name of its file, a read-only file, a folder, also when the
// destination changes while the export is written; a path shown as it was typed, yet never
// like another.

#include "cli/operations/ctl_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/line/ctl_format.hpp"

namespace ambrel::cli {
namespace {

namespace fs = std::filesystem;

class ExportDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("ambrel-files-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream(folder_ / "H.reg") << "hive";
    guarded_ = {{path("H.reg"), "the hive file"}, {path("H.reg.lock"), "the hive's lock file"}};
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder_, ignored);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  FileFailure refusal(const std::string& name, bool force = true) const {
    const auto checked = check_export_destination(name, force, guarded_);
    return checked ? FileFailure{} : checked.error();
  }

  fs::path folder_;
  GuardedFiles guarded_;
};

TEST_F(ExportDestination, TheHiveIsRefusedByEveryNameOfItsFile) {
  fs::create_hard_link(folder_ / "H.reg", folder_ / "hard.reg");
  const std::vector<std::string> names = {
      path("H.reg"),
      (folder_ / "." / "H.reg").string(),
      (folder_ / "sub" / ".." / "H.reg").string(),
      path("hard.reg"),
#ifdef _WIN32
      path("h.REG"),  // the same file on a file system that ignores case
#endif
  };
  fs::create_directories(folder_ / "sub");
  for (const std::string& name : names) {
    const FileFailure failure = refusal(name);
    EXPECT_TRUE(failure.refused) << name;
    EXPECT_NE(failure.text.find("is the hive file"), std::string::npos) << failure.text;
  }
  // The lock file too, before it exists.
  EXPECT_NE(refusal(path("H.reg.lock")).text.find("is the hive's lock file"), std::string::npos);
  // Another file, and one that does not exist yet, are not the hive.
  std::ofstream(folder_ / "other.reg") << "x";
  EXPECT_TRUE(check_export_destination(path("other.reg"), true, guarded_));
  EXPECT_TRUE(check_export_destination(path("new.reg"), false, guarded_));
}

TEST_F(ExportDestination, ARefusalNamesWhatThePathIs) {
  fs::create_directories(folder_ / "folder");
  std::ofstream(folder_ / "ro.reg") << "x";
  fs::permissions(folder_ / "ro.reg",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::ofstream(folder_ / "old.reg") << "x";
  const struct {
    std::string name;
    bool force;
    std::string text;
  } cases[] = {
      {"folder", true, " is a folder, not a file"},
      {"ro.reg", true, " is read-only; export never replaces a read-only file"},
      {"old.reg", false, " exists; give --force to overwrite it"},
  };
  for (const auto& c : cases) {
    const FileFailure failure = refusal(path(c.name), c.force);
    EXPECT_TRUE(failure.refused) << c.name;
    EXPECT_EQ(failure.text, shown_as_given(path(c.name)) + c.text);
  }
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
  const auto written = replace_file(path("ro.reg"), true, bytes, guarded_);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().refused);
  EXPECT_EQ(fs::file_size(folder_ / "ro.reg"), 1u);
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The destination changes under the export, at each moment replace_file lets a caller step
// in: after the bytes are written (before the last check), and after that check (just before
// the rename). Whatever happens, the hive keeps its bytes and no temporary file is left; a
// change the last check sees is refused, and one made after it replaces what is at the place
// judged, never what a new link there leads to.
TEST_F(ExportDestination, ADestinationChangedWhileItIsWrittenNeverReplacesTheHive) {
  [[maybe_unused]] const auto link_to_hive = [this](const std::string& name) {
    return [this, name] {
      fs::remove(folder_ / name);
      fs::create_symlink("H.reg", folder_ / name);
    };
  };
  // The folder on the destination's way becomes a link to the hive's folder, under the same
  // name as the hive. (The cases with links run natively only: Wine makes none.)
  [[maybe_unused]] const auto folder_to_hive = [this] {
    fs::rename(folder_ / "sub", folder_ / "sub-old");
    fs::create_directory_symlink(".", folder_ / "sub");
  };
  const auto file_appears = [this] { std::ofstream(folder_ / "out.reg") << "theirs"; };
  struct Case {
    std::string what;
    std::string name;
    bool force;
    ReplaceStep step;
    std::function<void()> change;
    std::string refusal;     // empty: the rename happens
    std::string written_at;  // where the new bytes are then
  };
  const std::vector<Case> cases = {
      {"a file appears where there was none", "out.reg", false, ReplaceStep::written, file_appears,
       "out.reg exists; give --force to overwrite it", ""},
#ifndef _WIN32
      {"a link to the hive appears where there was none", "out.reg", false, ReplaceStep::written,
       link_to_hive("out.reg"), "out.reg is the hive file", ""},
      {"an existing file becomes a link to the hive (--force)", "old.reg", true,
       ReplaceStep::written, link_to_hive("old.reg"), "old.reg is the hive file", ""},
      {"its folder becomes a link to the hive's", "sub/H.reg", true, ReplaceStep::written,
       folder_to_hive, "changed while it was being written", ""},
      {"a link to the hive appears after the last check", "out.reg", false, ReplaceStep::checked,
       link_to_hive("out.reg"), "", "out.reg"},
      {"its folder becomes a link to the hive's after the last check", "sub/H.reg", true,
       ReplaceStep::checked, folder_to_hive, "", "sub-old/H.reg"},
#endif
  };
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_ / "sub");
    fs::remove_all(folder_ / "sub-old");
    fs::remove(folder_ / "out.reg");
    fs::remove(folder_ / "old.reg");  // a link to the hive, from a case before
    fs::create_directories(folder_ / "sub");
    std::ofstream(folder_ / "old.reg") << "old";
    std::vector<ReplaceStep> seen;
    const auto written =
        replace_file(path(c.name), c.force, bytes, guarded_, [&](ReplaceStep step) {
          seen.push_back(step);
          if (step == c.step) c.change();
        });
    EXPECT_EQ(contents(folder_ / "H.reg"), "hive");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "H.reg")));
    if (c.refusal.empty()) {
      EXPECT_TRUE(written) << written.error().text;
      EXPECT_EQ(seen, (std::vector{ReplaceStep::written, ReplaceStep::checked}));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / c.written_at)));
      EXPECT_EQ(contents(folder_ / c.written_at), "new");
    } else {
      ASSERT_FALSE(written);
      EXPECT_TRUE(written.error().refused);
      EXPECT_NE(written.error().text.find(c.refusal), std::string::npos) << written.error().text;
      EXPECT_EQ(seen, std::vector{ReplaceStep::written});
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

// A path reads as typed; only what would read as an escape is told apart.
TEST(ShownAsGiven, APathReadsAsTypedAndNeverLikeAnother) {
  EXPECT_EQ(shown_as_given(R"(C:\Users\Zoë\x.reg)"), R"(C:\Users\Zoë\x.reg)");
  EXPECT_EQ(shown_as_given(R"(\\server\share\"q".reg)"), R"(\\server\share\"q".reg)");
  EXPECT_EQ(shown_as_given("a\nb"), R"(a\x0Ab)");
  EXPECT_EQ(shown_as_given("\xE2\x80\xAE.reg"), R"(\u{202E}.reg)");
  // Texts that would look alike are shown apart.
  const std::vector<std::string> texts = {
      "a\n",     R"(a\x0A)", "a\\\n",  R"(a\\x0A)", R"(a\u{202E})",    "a\xE2\x80\xAE",
      "a\\\\\n", R"(a\xab)", R"(a\\)", R"(a\)",     "a\\\xE2\x80\xAE", R"(\x0)"};
  std::set<std::string> shown;
  for (const std::string& text : texts) shown.insert(shown_as_given(text));
  EXPECT_EQ(shown.size(), texts.size());
  EXPECT_EQ(shown_as_given(R"(a\x0A)"), R"(a\\x0A)");
  EXPECT_EQ(shown_as_given(R"(a\xab)"), R"(a\xab)");  // no escape of ours is in small letters
}

}  // namespace
}  // namespace ambrel::cli
