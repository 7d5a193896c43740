// Store operations on the file-backed hive: one lock and one file transaction per operation,
// leftovers of killed writers, symlinks, owners, and hives that do not exist yet.
#include "policy/store_operation.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "commands/command_handler.hpp"
#include "policy/block_levels.hpp"
#include "policy/hive_sim.hpp"
#include "policy/reg_file.hpp"
#include "temp_folder.hpp"

namespace ambrel::policy {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// What read_status gives after a deep block. The restart flag is false here, while the outcome of
// apply_block_level itself has it true.
constexpr CopilotStatus kDeep{true, true, true, false};
constexpr CopilotStatus kNone{false, false, false, false};

// A file that cannot be opened gives an empty vector, so callers for whom that matters check its
// existence separately.
Bytes read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void touch(const fs::path& file) {
  std::ofstream(file) << "x";
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StoreOperation, AnOperationReadsTheFileOnceAndReplacesItOnceAtItsEnd) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive hive(file);
  // Outside an operation the change reaches the file before the call returns, which gives the
  // starting bytes.
  ASSERT_TRUE(apply_block_level(hive, BlockLevel::standard).has_value());
  const Bytes standard = read_bytes(file);
  // The call above has already read the file, so the count is taken as a difference.
  const auto reads_before = hive.file_reads();

  ASSERT_EQ(hive.begin_operation(), OperationStatus::done);
  const auto outcome = apply_block_level(hive, BlockLevel::deep);
  ASSERT_TRUE(outcome.has_value());
  // The outcome already reflects the new values although they are still held in memory.
  EXPECT_EQ(outcome.value(), (CopilotStatus{true, true, true, true}));
  EXPECT_EQ(read_bytes(file), standard);  // nothing written before the end
  EXPECT_EQ(hive.file_reads() - reads_before, 1u);
  EXPECT_EQ(hive.end_operation(), OperationStatus::done);

  // A second hive object has nothing in memory, so this reads what really reached the file.
  SimulatedHive other(file);
  EXPECT_EQ(read_status(other), kDeep);
  // The lock file stays behind; a temporary file would show up as a third name.
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"hkcu.reg", "hkcu.reg.lock"}));
}

TEST(StoreOperation, AnotherProcessWaitsForTheOperationAndTimesOutWithTheBusyText) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive holder(file);
  ASSERT_TRUE(apply_block_level(holder, BlockLevel::deep).has_value());
  const Bytes deep = read_bytes(file);
  ASSERT_EQ(holder.begin_operation(), OperationStatus::done);

  SimulatedHive waiter(file);  // a second open of the lock file, as another process makes
  // The wait is cut to 50 ms, as each of the three commands below has to run into its end.
  waiter.set_operation_wait(std::chrono::milliseconds(50));
  const auto handler = make_command_handler(waiter);
  // The status command is held up as well: reading takes the same lock as changing. The level is
  // passed to all three, though set_copilot_blocked is the one that is about it.
  for (const char* command : {"get_copilot_status", "unblock_copilot", "set_copilot_blocked"}) {
    const auto answer = handler(command, nlohmann::json{{"level", "standard"}});
    ASSERT_TRUE(answer.has_value());
    const auto* rejected = std::get_if<Rejected>(&*answer);
    ASSERT_NE(rejected, nullptr) << command;
    EXPECT_EQ(rejected->message, operation_busy_text) << command;
  }
  // The page's other command needs no store and is never held up.
  EXPECT_TRUE(std::holds_alternative<Resolved>(*handler("get_platform", nlohmann::json::object())));
  EXPECT_EQ(read_bytes(file), deep);

  // Once the lock is free the same handler succeeds, so a timeout leaves nothing behind that would
  // block later commands.
  EXPECT_EQ(holder.end_operation(), OperationStatus::done);
  const auto answer = handler("unblock_copilot", nlohmann::json::object());
  ASSERT_TRUE(std::holds_alternative<Resolved>(*answer));
  // The holder's own last view was deep; seeing none shows that it reads the file afresh after its
  // operation.
  EXPECT_EQ(read_status(holder), kNone);
}

TEST(StoreOperation, OperationsNestAndOnlyTheOutermostEndWrites) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive hive(file);
  ASSERT_EQ(hive.begin_operation(), OperationStatus::done);
  {
    // The hive is already in an operation, so this lock has to succeed at once instead of waiting
    // for itself.
    OperationLock inner(hive);
    ASSERT_TRUE(inner.held());
    (void)remove_block(hive);
    ASSERT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
    EXPECT_EQ(inner.end(), OperationStatus::done);
  }
  // The file does not exist even after the inner end, which reports done without saving.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(hive.end_operation(), OperationStatus::done);
  EXPECT_EQ(read_status(hive), kDeep);
}

// Killed writers leave temporary files; the next writer removes its own pattern's, no others.
TEST(StoreOperation, TheNextWriterRemovesOnlyItsOwnStaleTemporaryFiles) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  // The pattern is the hive's file name, ".tmp-" and exactly six letters or digits.
  const std::vector<std::string> stale = {"hkcu.reg.tmp-a1B2c3", "hkcu.reg.tmp-ZZZZZZ"};
  // Near misses: five and seven characters, a dot among the six, another hive's name, a missing
  // ".tmp-" and an empty ending.
  const std::vector<std::string> kept = {
      "hkcu.reg.backup",      "hkcu.reg.tmp-a1B2c", "hkcu.reg.tmp-a1B2c34", "hkcu.reg.tmp-a1.2c3",
      "other.reg.tmp-a1B2c3", "hkcu.reg.XXXXXX",    "hkcu.reg.tmp-"};
  for (const auto& name : stale) touch(folder.path() / name);
  for (const auto& name : kept) touch(folder.path() / name);
  fs::create_directory(folder.path() / "hkcu.reg.tmp-folder");  // matches, but is a folder

  SimulatedHive hive(file);
  // Goes first because the write below would remove the files and hide a read that did so.
  EXPECT_EQ(read_status(hive), kNone);  // reading removes nothing
  for (const auto& name : stale) EXPECT_TRUE(fs::exists(folder.path() / name)) << name;

  ASSERT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder.path() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder.path() / name)) << name;
  EXPECT_TRUE(fs::is_directory(folder.path() / "hkcu.reg.tmp-folder"));
}

// Runs `save` in a child process whose files may not grow beyond a few bytes, so that writing
// the new hive fails for real, also as root (who passes every permission check). The child's
// exit status is `save`'s answer: 0 when the failure was reported as it should be.
int status_of_failed_save(const std::function<int()>& save) {
  const pid_t pid = ::fork();
  // The child leaves through _exit, so it never returns into googletest or runs the exit handlers
  // copied from the parent.
  if (pid == 0) {
    // Left at its default the signal would end the child, and the parent would get -1 instead of
    // the save's answer.
    std::signal(SIGXFSZ, SIG_IGN);  // an oversized write then fails with EFBIG
    const rlimit tiny{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0) ::_exit(100);
    ::_exit(save());
  }
  int status = 0;
  // -1 covers a failed fork, a failed wait and a child ended by a signal. It cannot be confused
  // with 0 or 1 from the save, or with 100 for a limit that could not be set.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A hive whose replacement cannot be written keeps its old file, leaves no temporary file, and
// the caller hears of it: the command's error text, or a refused write.
TEST(StoreOperation, ASaveThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    bool hive_exists;
    // Gives 0 when the failure came back in the expected form and 1 otherwise, which includes a
    // save that succeeded.
    std::function<int(SimulatedHive&)> save;
  };
  const std::vector<Case> cases = {
      {"command on a standard hive", true,
       [](SimulatedHive& hive) {
         const auto answer =
             make_command_handler(hive)("set_copilot_blocked", nlohmann::json{{"level", "deep"}});
         const auto* rejected = answer ? std::get_if<Rejected>(&*answer) : nullptr;
         return rejected != nullptr && rejected->message == could_not_write_text ? 0 : 1;
       }},
      {"store operation on a hive never written", false,
       [](SimulatedHive& hive) {
         // Here the writes themselves go through in memory and the save at the end fails, so the
         // error has to replace the successful outcome.
         const auto outcome = run_store_operation(
             hive, [&] { return apply_block_level(hive, BlockLevel::standard); });
         return !outcome && outcome.error().text == could_not_write_text ? 0 : 1;
       }},
      {"one helper call outside an operation", true,
       [](SimulatedHive& hive) {
         // Without an operation around it the call saves by itself, so the failure has to come
         // back in its own Status.
         const Status written = write_dword(hive, "Software\\Ambrel", "Value", 1);
         return !written && written.error().system_code == 5 ? 0 : 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    const auto file = folder.path() / "hkcu.reg";
    // The writer lives in this block alone, so it is gone before the child opens the hive.
    if (c.hive_exists) {
      SimulatedHive writer(file);
      ASSERT_TRUE(apply_block_level(writer, BlockLevel::standard).has_value());
    }
    const Bytes before = c.hive_exists ? read_bytes(file) : Bytes{};

    const int status = status_of_failed_save([&] {
      // The hive is built inside the child, so its lock and its state in memory belong to that
      // process.
      SimulatedHive hive(file);
      return c.save(hive);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fs::exists(file), c.hive_exists);
    if (c.hive_exists) {
      EXPECT_EQ(read_bytes(file), before);
    }
    // The lock file remains in either case; the hive is listed only if it was there before.
    std::vector<std::string> expected = {"hkcu.reg.lock"};
    if (c.hive_exists) expected.insert(expected.begin(), "hkcu.reg");
    EXPECT_EQ(names_in(folder.path()), expected);

    // The same save without the limit goes through: it was the write that failed.
    SimulatedHive hive(file);
    // 1 is the good answer here: without the limit there is no failure for the case to find.
    EXPECT_EQ(c.save(hive), 1);
  }
}

TEST(StoreOperation, ReadingAHiveThatDoesNotExistCreatesNothing) {
  test_support::TempFolder folder;
  struct Case {
    const char* what;
    fs::path file;
  };
  const std::vector<Case> cases = {
      {"missing file", folder.path() / "hkcu.reg"},
      {"missing folders", folder.path() / "a" / "b" / "hkcu.reg"},
  };
  for (const Case& c : cases) {
    SimulatedHive hive(c.file);
    const auto handler = make_command_handler(hive);
    const auto answer = handler("get_copilot_status", nlohmann::json::object());
    ASSERT_TRUE(std::holds_alternative<Resolved>(*answer)) << c.what;
    EXPECT_EQ(read_status(hive), kNone) << c.what;
    EXPECT_FALSE(hive.key_exists(u"Software")) << c.what;
    // An empty folder also rules out a lock file, which other operations leave beside the hive.
    EXPECT_TRUE(names_in(folder.path()).empty()) << c.what;
  }
}

TEST(StoreOperation, OnlyTheDefaultHiveMayCreateItsFolders) {
  test_support::TempFolder folder;
  const auto named = folder.path() / "named" / "hkcu.reg";
  // Without the second argument a missing folder is an error, so a mistyped path does not grow a
  // new tree.
  SimulatedHive explicit_file(named);
  const auto refused = apply_block_level(explicit_file, BlockLevel::deep);
  ASSERT_TRUE(!refused.has_value());
  EXPECT_EQ(refused.error().text, could_not_write_text);
  EXPECT_TRUE(names_in(folder.path()).empty());

  const auto owned = folder.path() / "state" / "ambrel" / "hkcu.reg";
  // Two levels, state and ambrel, are missing here and both have to be made.
  SimulatedHive default_file(owned, MissingFolders::create);
  ASSERT_TRUE(apply_block_level(default_file, BlockLevel::deep).has_value());
  EXPECT_TRUE(fs::is_regular_file(owned));
}

TEST(StoreOperation, ADanglingLockSymlinkIsNeverFollowed) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  const auto target = folder.path() / "planted";
  // The target does not exist, so an open that followed the link and was allowed to create would
  // make the file "planted".
  fs::create_symlink(target, hive_lock_file(file));

  SimulatedHive hive(file);
  const auto outcome = apply_block_level(hive, BlockLevel::deep);
  ASSERT_TRUE(!outcome.has_value());
  EXPECT_EQ(outcome.error().text, could_not_write_text);
  // symlink_status looks at the name itself, so this would also notice a link put there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_symlink(hive_lock_file(file)));
}

TEST(StoreOperation, ASymlinkedHiveIsWrittenThroughAndStaysALink) {
  test_support::TempFolder folder;
  fs::create_directory(folder.path() / "real");
  fs::create_directory(folder.path() / "links");
  const auto target = folder.path() / "real" / "user.reg";
  const auto link = folder.path() / "links" / "hkcu.reg";
  {
    // Creates the hive by its real path first, so that the link has something to point to.
    SimulatedHive direct(target);
    ASSERT_TRUE(apply_block_level(direct, BlockLevel::standard).has_value());
  }
  // The link's text is resolved from the links folder, not from the working directory, so code
  // that joins it wrongly would miss the file.
  fs::create_symlink("../real/user.reg", link);  // relative, as people make them

  SimulatedHive hive(link);
  ASSERT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  // Replacing a file by renaming puts the new one at the given name; done on the link's path it
  // would turn the link into a plain file.
  EXPECT_EQ(fs::read_symlink(link), fs::path("../real/user.reg"));
  SimulatedHive reader(target);
  EXPECT_EQ(read_status(reader), kDeep);
  // One lock for the one file, beside it, whichever path reached it.
  EXPECT_EQ(names_in(folder.path() / "real"),
            (std::vector<std::string>{"user.reg", "user.reg.lock"}));
  EXPECT_EQ(names_in(folder.path() / "links"), (std::vector<std::string>{"hkcu.reg"}));
}

TEST(StoreOperation, RootWritingAnotherUsersHiveLeavesItTheirs) {
  // Giving a file to another user takes root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  {
    SimulatedHive hive(file);
    ASSERT_TRUE(apply_block_level(hive, BlockLevel::standard).has_value());
  }
  // Makes the next operation create the lock file anew, this time beside a hive that belongs to
  // someone else.
  fs::remove(hive_lock_file(file));
  ASSERT_EQ(::chown(file.c_str(), kNobody, kNogroup), 0);
  // A mode with no rights for others, so that a replacement made with default rights would be
  // noticed.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  SimulatedHive hive(file);
  ASSERT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNogroup);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(hive_lock_file(file).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);  // so that its owner can still lock it
  EXPECT_EQ(read_status(hive), kDeep);
}

// Many siblings, removed here and there: every remaining name is still found in any case, in
// its order, and the file reads back as the same tree.
TEST(StoreOperation, ManySiblingsStayFoundByNameAfterDeletions) {
  HiveTree tree;
  constexpr int kKeys = 3000;
  // The three characters are digits of i in mixed base, so no two names are equal: i = 1000 gives
  // 8, 1 and 3, as 8 + 1 * 32 + 3 * 320 = 1000. Two of them lie outside ASCII, so the file format
  // and the name lookup have to cope with such units.
  auto name_of = [](int i) {
    return u"Key" + std::u16string(1, static_cast<char16_t>(0x410 + i % 32)) +
           std::u16string(1, static_cast<char16_t>(u'0' + i / 32 % 10)) +
           std::u16string(1, static_cast<char16_t>(0x4E00 + i / 320));
  };
  for (int i = 0; i < kKeys; ++i)
    tree.create_key({u"Software", name_of(i)}).set_value(u"v", ValueType::dword, {1, 0, 0, 0});
  // Removes 429 of the 3000 keys, spread over the whole range, so a lookup that went by old
  // positions would go wrong from the start.
  for (int i = 0; i < kKeys; i += 7) ASSERT_TRUE(tree.delete_key({u"Software", name_of(i)}));

  const auto parsed = parse_reg_file(write_reg_file(tree));
  ASSERT_TRUE(parsed.hive) << parsed.error;
  // Compared as a whole before single names are tried, so a failure below points to the lookup and
  // not to the file.
  EXPECT_EQ(*parsed.hive, tree);
  const HiveKey* software = parsed.hive->find_key({u"SOFTWARE"});
  ASSERT_NE(software, nullptr);
  // Counts the surviving keys. i = 1 is expected at position 0 and i = 8 at position 6, because 0
  // and 7 were removed.
  std::size_t position = 0;
  for (int i = 0; i < kKeys; ++i) {
    // The stored names begin with "Key" and the search uses "KEY", so an exact comparison would
    // find none of them.
    std::u16string upper = name_of(i);
    for (auto& unit : upper) unit = upper_case_unit(unit);
    const HiveKey* found = software->find_subkey(upper);
    if (i % 7 == 0) {
      EXPECT_EQ(found, nullptr) << i;
      continue;
    }
    ASSERT_NE(found, nullptr) << i;
    // Compares addresses, so the lookup has to return the element in its place in the list and not
    // an equal one elsewhere.
    EXPECT_EQ(found, &software->subkeys[position++]) << i;
    EXPECT_NE(found->find_value(u"V"), nullptr);
  }
}

}  // namespace
}  // namespace ambrel::policy
