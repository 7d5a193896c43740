// Store operations on the file-backed hive: one lock and one file transaction per operation,
// leftovers of killed writers, symlinks, owners, and hives that do not exist yet.
#include "policy/store_operation.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_handler.hpp"
#include "file_bytes.hpp"
#include "hive/reg_file.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "hive/unique_key.hpp"
#include "policy/block_levels.hpp"
#include "temp_folder.hpp"

namespace ambrel::hive::sim {
namespace {

using namespace ambrel::policy;

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::read_bytes;
using test_support::write_bytes;

constexpr CopilotStatus standard_status{true, false, false, false};
constexpr CopilotStatus deep_status{true, true, true, false};
constexpr CopilotStatus none_status{false, false, false, false};

void touch(const fs::path& file) {
  std::ofstream(file) << "x";
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StoreOperation, AnOperationReadsTheFileOnceAndReplacesItOnceAtItsEnd) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive hive(file);
  ASSERT_TRUE(apply_block_level(hive, BlockLevel::standard).has_value());
  const Bytes standard = read_bytes(file);
  const auto reads_before = hive.file_reads();

  ASSERT_EQ(hive.begin_operation(), OperationStatus::done);
  const auto outcome = apply_block_level(hive, BlockLevel::deep);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome.value(), (CopilotStatus{true, true, true, true}));
  EXPECT_EQ(read_bytes(file), standard);  // nothing written before the end
  EXPECT_EQ(hive.file_reads() - reads_before, 1u);
  EXPECT_EQ(hive.end_operation(), OperationStatus::done);

  SimulatedHive other(file);
  EXPECT_EQ(read_status(other), deep_status);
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
  waiter.set_operation_wait(std::chrono::milliseconds(50));
  const auto handler = commands::make_command_handler(waiter);
  for (const char* command : {"get_copilot_status", "unblock_copilot", "set_copilot_blocked"}) {
    const auto answer = handler(command, nlohmann::json{{"level", "standard"}});
    ASSERT_TRUE(answer.has_value());
    const auto* rejected = std::get_if<bridge::Rejected>(&*answer);
    ASSERT_NE(rejected, nullptr) << command;
    EXPECT_EQ(rejected->message, operation_busy_text) << command;
  }
  // The page's other command needs no store and is never held up.
  EXPECT_TRUE(
      std::holds_alternative<bridge::Resolved>(*handler("get_platform", nlohmann::json::object())));
  EXPECT_EQ(read_bytes(file), deep);

  EXPECT_EQ(holder.end_operation(), OperationStatus::done);
  const auto answer = handler("unblock_copilot", nlohmann::json::object());
  ASSERT_TRUE(std::holds_alternative<bridge::Resolved>(*answer));
  EXPECT_EQ(read_status(holder), none_status);
}

TEST(StoreOperation, OperationsNestAndOnlyTheOutermostEndWrites) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive hive(file);
  ASSERT_EQ(hive.begin_operation(), OperationStatus::done);
  {
    OperationLock inner(hive);
    ASSERT_TRUE(inner.held());
    (void)remove_block(hive);
    ASSERT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
    EXPECT_EQ(inner.end(), OperationStatus::done);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(hive.end_operation(), OperationStatus::done);
  EXPECT_EQ(read_status(hive), deep_status);
}

// Killed writers leave temporary files; the next writer removes its own pattern's, no others.
TEST(StoreOperation, TheNextWriterRemovesOnlyItsOwnStaleTemporaryFiles) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  const std::vector<std::string> stale = {"hkcu.reg.tmp-a1B2c3", "hkcu.reg.tmp-ZZZZZZ"};
  const std::vector<std::string> kept = {
      "hkcu.reg.backup",      "hkcu.reg.tmp-a1B2c", "hkcu.reg.tmp-a1B2c34", "hkcu.reg.tmp-a1.2c3",
      "other.reg.tmp-a1B2c3", "hkcu.reg.XXXXXX",    "hkcu.reg.tmp-"};
  for (const auto& name : stale) touch(folder.path() / name);
  for (const auto& name : kept) touch(folder.path() / name);
  fs::create_directory(folder.path() / "hkcu.reg.tmp-folder");  // matches, but is a folder

  SimulatedHive hive(file);
  EXPECT_EQ(read_status(hive),
            none_status);  // reading a hive never written locks and removes nothing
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
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // an oversized write then fails with EFBIG
    const rlimit tiny{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0) ::_exit(100);
    ::_exit(save());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A hive whose replacement cannot be written keeps its old file, leaves no temporary file, and
// the caller hears of it: the command's error text, or a refused write.
TEST(StoreOperation, ASaveThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    bool hive_exists;
    std::function<int(SimulatedHive&)> save;
  };
  const std::vector<Case> cases = {
      {"command on a standard hive", true,
       [](SimulatedHive& hive) {
         const auto answer = commands::make_command_handler(hive)(
             "set_copilot_blocked", nlohmann::json{{"level", "deep"}});
         const auto* rejected = answer ? std::get_if<bridge::Rejected>(&*answer) : nullptr;
         return rejected != nullptr && rejected->message == could_not_write_text ? 0 : 1;
       }},
      {"store operation on a hive never written", false,
       [](SimulatedHive& hive) {
         const auto outcome = run_store_operation(
             hive, [&] { return apply_block_level(hive, BlockLevel::standard); });
         return !outcome && outcome.error().text == could_not_write_text ? 0 : 1;
       }},
      {"one helper call outside an operation", true,
       [](SimulatedHive& hive) {
         const Status written = write_dword(hive, "Software\\Ambrel", "Value", 1);
         return !written && written.error().system_code == 5 ? 0 : 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    const auto file = folder.path() / "hkcu.reg";
    if (c.hive_exists) {
      SimulatedHive writer(file);
      ASSERT_TRUE(apply_block_level(writer, BlockLevel::standard).has_value());
    }
    const Bytes before = c.hive_exists ? read_bytes(file) : Bytes{};

    const int status = status_of_failed_save([&] {
      SimulatedHive hive(file);
      return c.save(hive);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fs::exists(file), c.hive_exists);
    if (c.hive_exists) {
      EXPECT_EQ(read_bytes(file), before);
    }
    std::vector<std::string> expected = {"hkcu.reg.lock"};
    if (c.hive_exists) expected.insert(expected.begin(), "hkcu.reg");
    EXPECT_EQ(names_in(folder.path()), expected);

    // The same save without the limit goes through: it was the write that failed.
    SimulatedHive hive(file);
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
    const auto handler = commands::make_command_handler(hive);
    const auto answer = handler("get_copilot_status", nlohmann::json::object());
    ASSERT_TRUE(std::holds_alternative<bridge::Resolved>(*answer)) << c.what;
    EXPECT_EQ(read_status(hive), none_status) << c.what;
    EXPECT_FALSE(hive.key_exists(u"Software")) << c.what;
    EXPECT_TRUE(names_in(folder.path()).empty()) << c.what;
  }
}

TEST(StoreOperation, OnlyTheDefaultHiveMayCreateItsFolders) {
  test_support::TempFolder folder;
  const auto named = folder.path() / "named" / "hkcu.reg";
  SimulatedHive explicit_file(named);
  const auto refused = apply_block_level(explicit_file, BlockLevel::deep);
  ASSERT_TRUE(!refused.has_value());
  EXPECT_EQ(refused.error().text, could_not_write_text);
  EXPECT_TRUE(names_in(folder.path()).empty());

  const auto owned = folder.path() / "state" / "ambrel" / "hkcu.reg";
  SimulatedHive default_file(owned, MissingFolders::create);
  ASSERT_TRUE(apply_block_level(default_file, BlockLevel::deep).has_value());
  EXPECT_TRUE(fs::is_regular_file(owned));
}

TEST(StoreOperation, ADanglingLockSymlinkIsNeverFollowed) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  const auto target = folder.path() / "planted";
  fs::create_symlink(target, hive_lock_file(file));

  SimulatedHive hive(file);
  const auto outcome = apply_block_level(hive, BlockLevel::deep);
  ASSERT_TRUE(!outcome.has_value());
  EXPECT_EQ(outcome.error().text, could_not_write_text);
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
    SimulatedHive direct(target);
    ASSERT_TRUE(apply_block_level(direct, BlockLevel::standard).has_value());
  }
  fs::create_symlink("../real/user.reg", link);  // relative, as people make them

  SimulatedHive hive(link);
  ASSERT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fs::read_symlink(link), fs::path("../real/user.reg"));
  SimulatedHive reader(target);
  EXPECT_EQ(read_status(reader), deep_status);
  // One lock for the one file, beside it, whichever path reached it.
  EXPECT_EQ(names_in(folder.path() / "real"),
            (std::vector<std::string>{"user.reg", "user.reg.lock"}));
  EXPECT_EQ(names_in(folder.path() / "links"), (std::vector<std::string>{"hkcu.reg"}));
}

TEST(StoreOperation, RootWritingAnotherUsersHiveLeavesItTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  constexpr uid_t nobody = 65534;
  constexpr gid_t nogroup = 65534;
  {
    SimulatedHive hive(file);
    ASSERT_TRUE(apply_block_level(hive, BlockLevel::standard).has_value());
  }
  fs::remove(hive_lock_file(file));
  ASSERT_EQ(::chown(file.c_str(), nobody, nogroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  SimulatedHive hive(file);
  ASSERT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody);
  EXPECT_EQ(info.st_gid, nogroup);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(hive_lock_file(file).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody);  // so that its owner can still lock it
  EXPECT_EQ(read_status(hive), deep_status);
}

// The file's identity, size and time: a replacement (a rename over it) changes the identity.
std::string stamp_of(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// An operation that changes no value writes nothing, so a hive someone keeps in UTF-8 with
// comments stays so; one that changes a value, even only its type, writes.
TEST(StoreOperation, AnOperationThatChangesNoValueLeavesTheFileAlone) {
  const auto set = [](Hive& hive, ValueType type, Bytes data) {
    const auto key = create_key(hive, "Software\\Ambrel");
    return key && hive.set_value(key->get(), u"VALUE", type, data) == RegResult::success;
  };
  struct Case {
    const char* what;
    BlockLevel state;
    std::function<bool(SimulatedHive&)> operation;
    bool writes;
  };
  const std::vector<Case> cases = {
      {"deep on deep", BlockLevel::deep,
       [](SimulatedHive& hive) { return apply_block_level(hive, BlockLevel::deep).has_value(); },
       false},
      {"standard on standard", BlockLevel::standard,
       [](SimulatedHive& hive) {
         return apply_block_level(hive, BlockLevel::standard).has_value();
       },
       false},
      {"the same data under another case of its name", BlockLevel::standard,
       [&](SimulatedHive& hive) {
         return set(hive, ValueType::dword, {1, 0, 0, 0});
       },
       false},
      {"deep on standard", BlockLevel::standard,
       [](SimulatedHive& hive) { return apply_block_level(hive, BlockLevel::deep).has_value(); },
       true},
      {"the same bytes as another type", BlockLevel::standard,
       [&](SimulatedHive& hive) {
         return set(hive, ValueType::binary, {1, 0, 0, 0});
       },
       true},
      {"other data", BlockLevel::standard,
       [&](SimulatedHive& hive) {
         return set(hive, ValueType::dword, {2, 0, 0, 0});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempFolder folder;
    const auto file = folder.path() / "hkcu.reg";
    {
      SimulatedHive writer(file);
      ASSERT_TRUE(apply_block_level(writer, c.state).has_value());
      ASSERT_TRUE(write_dword(writer, "Software\\Ambrel", "Value", 1));
    }
    const Bytes before = read_bytes(file);
    const std::string stamp = stamp_of(file);
    SimulatedHive hive(file);
    ASSERT_TRUE(run_store_operation(hive, [&] { return c.operation(hive); }).value_or(false));
    EXPECT_EQ(stamp_of(file) != stamp, c.writes);
    EXPECT_EQ(read_bytes(file) != before, c.writes);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"hkcu.reg", "hkcu.reg.lock"}));
  }
  // remove_block on a hive without a block, or without a file, writes and creates nothing.
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive hive(file);
  EXPECT_EQ(remove_block(hive), (CopilotStatus{false, false, false, true}));
  EXPECT_TRUE(names_in(folder.path()).empty());
}

// An operation that fails, or throws, halfway is abandoned: none of its changes is stored,
// whether it is the outermost one or nested in another.
TEST(StoreOperation, AnOperationThatFailsOrThrowsHalfwayStoresNothing) {
  struct Case {
    const char* what;
    std::function<void(SimulatedHive&)> operation;
  };
  const std::vector<Case> cases = {
      {"throws after a write",
       [](SimulatedHive& hive) {
         EXPECT_THROW((void)run_store_operation(hive,
                                                [&] {
                                                  (void)remove_block(hive);
                                                  throw std::runtime_error("out of memory");
                                                  return 0;
                                                }),
                      std::runtime_error);
       }},
      {"answers a failure after a write",
       [](SimulatedHive& hive) {
         const auto outcome = run_store_operation(hive, [&]() -> Result<CopilotStatus> {
           EXPECT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
           return fail("check the result", "The check failed.");
         });
         EXPECT_EQ(outcome.error().text, "The check failed.");
       }},
      // Inside an operation that removed the block first, so that no row holds its data
      // already (a row that does is not written again, and the command would succeed).
      {"the command whose every value write is refused, after its keys were created",
       [](SimulatedHive& hive) {
         ASSERT_EQ(hive.begin_operation(), OperationStatus::done);
         (void)remove_block(hive);
         hive.refuse(HiveOperation::set_value, u"Software");
         const auto answer = commands::make_command_handler(hive)(
             "set_copilot_blocked", nlohmann::json{{"level", "deep"}});
         ASSERT_TRUE(answer.has_value());
         const auto* rejected = std::get_if<bridge::Rejected>(&*answer);
         EXPECT_EQ(rejected != nullptr ? rejected->message : "(resolved)", could_not_write_text);
         EXPECT_EQ(hive.end_operation(), OperationStatus::done);
       }},
      {"an inner operation left by an exception, inside an outer one that ends",
       [](SimulatedHive& hive) {
         ASSERT_EQ(hive.begin_operation(), OperationStatus::done);
         try {
           OperationLock inner(hive);
           ASSERT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
           throw std::runtime_error("halfway");
         } catch (const std::runtime_error&) {
         }
         EXPECT_EQ(hive.end_operation(), OperationStatus::done);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempFolder folder;
    const auto file = folder.path() / "hkcu.reg";
    {
      SimulatedHive writer(file);
      ASSERT_TRUE(apply_block_level(writer, BlockLevel::standard).has_value());
    }
    const Bytes before = read_bytes(file);
    SimulatedHive hive(file);
    c.operation(hive);
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"hkcu.reg", "hkcu.reg.lock"}));
    SimulatedHive reader(file);
    EXPECT_EQ(read_status(reader), standard_status);
    EXPECT_FALSE(reader.key_exists(u"Software\\Microsoft\\Office\\16.0\\Common\\Privacy"));
  }
}

// Every operation that holds the lock, a read too, removes what killed writers left; a
// temporary file that a live operation holds locked (one that reached the hive by another
// lock) is never taken for litter.
TEST(StoreOperation, LitterIsRemovedByAnyLockedOperationButNeverALiveTemporaryFile) {
  struct Case {
    const char* what;
    std::function<void(SimulatedHive&)> operation;
  };
  const std::vector<Case> cases = {
      {"read_status", [](SimulatedHive& hive) { EXPECT_EQ(read_status(hive), standard_status); }},
      {"a no-op block",
       [](SimulatedHive& hive) {
         EXPECT_TRUE(apply_block_level(hive, BlockLevel::standard).has_value());
       }},
      {"a block",
       [](SimulatedHive& hive) {
         EXPECT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempFolder folder;
    const auto file = folder.path() / "hkcu.reg";
    {
      SimulatedHive writer(file);
      ASSERT_TRUE(apply_block_level(writer, BlockLevel::standard).has_value());
    }
    const auto killed = folder.path() / "hkcu.reg.tmp-K1lled";
    const auto live = folder.path() / "hkcu.reg.tmp-L1ve00";
    touch(killed);
    touch(live);
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    SimulatedHive hive(file);
    c.operation(hive);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(live));
    ::close(held);
    remove_abandoned_temps(file);  // released: now it is litter
    EXPECT_FALSE(fs::exists(live));
  }
}

// Files that are not hives are refused at once, never waited on (a FIFO would block an open
// for ever), and never replaced; the hive tells what it found, for ambrelctl to say so.
TEST(StoreOperation, FilesThatAreNotHivesAreRefusedAtOnceAndNamed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "is a FIFO (named pipe), not a registry file"},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); },
       "is a folder, not a registry file"},
      {"a socket",
       [](const fs::path& file) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "is a socket, not a registry file"},
      {"an unparsable file", [](const fs::path& file) { std::ofstream(file) << "REGEDIT4\nno\n"; },
       "could not be parsed: Line 2 of the registry file"},
      {"a dangling lock symlink",
       [](const fs::path& file) {
         std::ofstream(file) << "REGEDIT4\n";
         fs::create_symlink(file.parent_path() / "nowhere", hive_lock_file(file));
       },
       ".lock is a symbolic link, which is never followed"},
      {"a lock file that is a FIFO",
       [](const fs::path& file) {
         std::ofstream(file) << "REGEDIT4\n";
         ASSERT_EQ(::mkfifo(hive_lock_file(file).c_str(), 0600), 0);
       },
       ".lock is a FIFO (named pipe), not a lock file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempFolder folder;
    const auto file = folder.path() / "hkcu.reg";
    c.make(file);
    const std::string stamp = stamp_of(file);
    SimulatedHive hive(file);
    EXPECT_EQ(read_status(hive), none_status);
    auto fault = hive.fault();
    ASSERT_TRUE(fault.has_value());
    EXPECT_TRUE(fault->unreadable);
    EXPECT_NE(fault->text.find(c.fault), std::string::npos) << fault->text;
    const auto refused =
        run_store_operation(hive, [&] { return apply_block_level(hive, BlockLevel::deep); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, could_not_write_text);
    fault = hive.fault();
    ASSERT_TRUE(fault.has_value());
    EXPECT_TRUE(fault->unreadable);
    EXPECT_EQ(stamp_of(file), stamp);
  }
}

// A hive file its user made read-only is read, but not replaced, also by root; the hive says
// why the change was not stored.
TEST(StoreOperation, AReadOnlyHiveFileIsReadButNotReplaced) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  {
    SimulatedHive writer(file);
    ASSERT_TRUE(apply_block_level(writer, BlockLevel::deep).has_value());
  }
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const Bytes before = read_bytes(file);
  SimulatedHive hive(file);
  EXPECT_EQ(read_status(hive), deep_status);
  EXPECT_FALSE(hive.fault().has_value());
  EXPECT_TRUE(apply_block_level(hive, BlockLevel::deep).has_value());  // nothing to change
  const auto removed = run_store_operation(hive, [&] { return remove_block(hive); });
  EXPECT_EQ(removed.value(), (CopilotStatus{true, true, true, true}));
  const auto fault = hive.fault();
  ASSERT_TRUE(fault.has_value());
  EXPECT_FALSE(fault->unreadable);
  EXPECT_EQ(fault->text, "hive file " + file.string() + " is read-only");
  EXPECT_EQ(read_bytes(file), before);
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"hkcu.reg", "hkcu.reg.lock"}));
}

// Many siblings, removed here and there: every remaining name is still found in any case, in
// its order, and the file reads back as the same tree.
TEST(StoreOperation, ManySiblingsStayFoundByNameAfterDeletions) {
  HiveTree tree;
  constexpr int key_count = 3000;
  auto name_of = [](int i) {
    return u"Key" + std::u16string(1, static_cast<char16_t>(0x410 + i % 32)) +
           std::u16string(1, static_cast<char16_t>(u'0' + i / 32 % 10)) +
           std::u16string(1, static_cast<char16_t>(0x4E00 + i / 320));
  };
  for (int i = 0; i < key_count; ++i)
    tree.create_key({u"Software", name_of(i)}).set_value(u"v", ValueType::dword, {1, 0, 0, 0});
  for (int i = 0; i < key_count; i += 7) ASSERT_TRUE(tree.delete_key({u"Software", name_of(i)}));

  const auto parsed = parse_reg_file(write_reg_file(tree));
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(*parsed, tree);
  const HiveKey* software = parsed->find_key({u"SOFTWARE"});
  ASSERT_NE(software, nullptr);
  std::size_t position = 0;
  for (int i = 0; i < key_count; ++i) {
    std::u16string upper = name_of(i);
    for (auto& unit : upper) unit = upper_case_unit(unit);
    const HiveKey* found = software->find_subkey(upper);
    if (i % 7 == 0) {
      EXPECT_EQ(found, nullptr) << i;
      continue;
    }
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found, &software->subkeys[position++]) << i;
    EXPECT_NE(found->find_value(u"V"), nullptr);
  }
}

}  // namespace
}  // namespace ambrel::hive::sim
