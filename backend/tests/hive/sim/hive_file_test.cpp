// The file-backed hive: what it does to its file, and several processes sharing one file.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.hpp"
#include "hive/reg_file.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "hive/unique_key.hpp"
#include "policy/registry_values.hpp"
#include "temp_folder.hpp"
#include "text/byte_order.hpp"

namespace ambrel::hive::sim {
namespace {

using namespace ambrel::policy;

using test_support::Bytes;
using test_support::read_bytes;
using test_support::write_bytes;
namespace fs = std::filesystem;

Bytes dword(std::uint32_t number) {
  return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

RegResult write_dword(Hive& hive, const std::u16string& path, const std::u16string& name,
                      std::uint32_t number) {
  const auto key = create_key(hive, path);
  if (!key) return registry_status(key.error());
  return hive.set_value(key->get(), name, ValueType::dword, dword(number));
}

std::optional<std::uint32_t> read_dword(Hive& hive, const std::u16string& path,
                                        const std::u16string& name) {
  const auto key = open_key(hive, path, KeyAccess::read);
  if (!key) return std::nullopt;
  std::uint8_t data[4] = {};
  std::uint32_t size = sizeof data;
  ValueType type{};
  const RegResult result = hive.query_value(key->get(), name, type, data, size);
  if (result != RegResult::success || size != 4) return std::nullopt;
  return text::read_dword_le(data);
}

std::size_t files_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(HiveFile, MissingFileIsAnEmptyHiveAndTheFirstWriteCreatesIt) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "deep" / "state" / "hkcu.reg";
  SimulatedHive hive(file, MissingFolders::create);
  KeyHandle key = 0;
  EXPECT_EQ(hive.open_key(u"Software", KeyAccess::read, key), RegResult::file_not_found);
  EXPECT_FALSE(fs::exists(folder.path() / "deep"));  // reading creates nothing

  ASSERT_EQ(write_dword(hive, u"Software\\CaseKept", u"MixedCase", 7), RegResult::success);
  const auto parsed = parse_reg_file(read_bytes(file));
  ASSERT_TRUE(parsed) << parsed.error().text;
  const HiveKey* stored = parsed->find_key({u"software", u"casekept"});
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->name, u"CaseKept");
  ASSERT_EQ(stored->values.size(), 1u);
  EXPECT_EQ(stored->values[0].name, u"MixedCase");
  EXPECT_EQ(read_bytes(file).at(0), 0xFF);  // UTF-16LE with its mark
}

TEST(HiveFile, GarbledFileIsNeverOverwrittenAndEveryCallIsRefused) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  const Bytes garbled = {'R', 'E', 'G', 'E', 'D', 'I', 'T', '4', '\n', 'o', 'o', 'p', 's', '\n'};
  write_bytes(file, garbled);

  SimulatedHive hive(file);
  KeyHandle key = 0;
  EXPECT_EQ(hive.create_key(u"Software\\X", key), RegResult::access_denied);
  EXPECT_EQ(hive.open_key(u"", KeyAccess::read, key), RegResult::access_denied);
  EXPECT_EQ(hive.open_key(u"", KeyAccess::set_value, key), RegResult::access_denied);
  EXPECT_FALSE(hive.key_exists(u""));

  EXPECT_EQ(read_bytes(file), garbled);
  EXPECT_EQ(files_in(folder.path()), 2u);  // the file and its lock file, no leftovers
}

TEST(HiveFile, FileTurningGarbledUnderAnOpenHandleRefusesThatHandle) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive hive(file);
  ASSERT_EQ(write_dword(hive, u"K", u"v", 1), RegResult::success);
  KeyHandle key = 0;
  ASSERT_EQ(hive.create_key(u"K", key), RegResult::success);
  const Bytes garbled = {0xFF, 0xFE, 'x', 0};
  write_bytes(file, garbled);

  ValueType type{};
  std::uint32_t size = 0;
  EXPECT_EQ(hive.set_value(key, u"v", ValueType::dword, dword(2)), RegResult::access_denied);
  EXPECT_EQ(hive.delete_value(key, u"v"), RegResult::access_denied);
  EXPECT_EQ(hive.query_value(key, u"v", type, nullptr, size), RegResult::access_denied);
  EXPECT_EQ(hive.close_key(key), RegResult::success);
  EXPECT_EQ(read_bytes(file), garbled);
}

TEST(HiveFile, NextCallSeesOtherWritersAndLiveHandlesOutliveThem) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive first(file);
  SimulatedHive second(file);
  ASSERT_EQ(write_dword(first, u"Software\\Shared", u"v", 1), RegResult::success);
  KeyHandle live = 0;
  ASSERT_EQ(first.create_key(u"Software\\Shared", live), RegResult::success);
  KeyHandle reader = 0;
  ASSERT_EQ(first.open_key(u"Software\\Shared", KeyAccess::read, reader), RegResult::success);

  ASSERT_EQ(write_dword(second, u"SOFTWARE\\shared", u"V", 2), RegResult::success);
  std::uint8_t data[4] = {};
  std::uint32_t size = sizeof data;
  ValueType type{};
  ASSERT_EQ(first.query_value(live, u"v", type, data, size), RegResult::success);
  EXPECT_EQ(data[0], 2);
  EXPECT_EQ(read_dword(first, u"Software\\Shared", u"v"), 2u);  // a new open sees it
  size = sizeof data;
  ASSERT_EQ(first.query_value(reader, u"v", type, data, size), RegResult::success);
  EXPECT_EQ(data[0], 1);  // a key opened for reading answers what it saw at open

  // Edited by hand (or by regedit) between two calls.
  write_bytes(file,
              Bytes{'R', 'E',  'G', 'E', 'D', 'I', 'T', '4', '\n', '[', 'H', 'K', 'C', 'U', '\\',
                    'S', 'o',  'f', 't', 'w', 'a', 'r', 'e', '\\', 'S', 'h', 'a', 'r', 'e', 'd',
                    ']', '\n', '"', 'v', '"', '=', 'd', 'w', 'o',  'r', 'd', ':', '3', '\n'});
  size = sizeof data;
  ASSERT_EQ(first.query_value(live, u"v", type, data, size), RegResult::success);
  EXPECT_EQ(data[0], 3);
  EXPECT_EQ(read_dword(first, u"Software\\Shared", u"v"), 3u);
  EXPECT_EQ(read_dword(second, u"Software\\Shared", u"v"), 3u);
  EXPECT_EQ(first.close_key(live), RegResult::success);
  EXPECT_EQ(first.close_key(reader), RegResult::success);
}

// What each value helper costs in reads of the file: a read helper (open, query, close) reads
// it once; a write or a deletion reads it once to open the key and once, under the lock, to
// change it.
TEST(HiveFile, EachHelperCallReadsTheFileAsOftenAsItMust) {
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  SimulatedHive hive(file);
  const std::string key = R"(Software\Policies\Counted)";
  ASSERT_TRUE(policy::write_dword(hive, key, "n", 1));
  ASSERT_TRUE(policy::write_text(hive, key, "t", "text"));

  struct Case {
    const char* what;
    std::function<void()> call;
    std::uint64_t reads;
  };
  const std::vector<Case> cases = {
      {"read_dword, value present", [&] { EXPECT_EQ(policy::read_dword(hive, key, "n"), 1u); }, 1},
      {"read_text, value present", [&] { EXPECT_EQ(policy::read_text(hive, key, "t"), "text"); },
       1},
      {"read_dword, value missing",
       [&] { EXPECT_EQ(policy::read_dword(hive, key, "absent"), std::nullopt); }, 1},
      {"read_dword, key missing",
       [&] { EXPECT_EQ(policy::read_dword(hive, "Software\\Nowhere", "n"), std::nullopt); }, 1},
      {"fetch_value of a value larger than the first buffer",
       [&] {
         const auto value = policy::fetch_value(hive, key, "big");
         ASSERT_TRUE(value.has_value());
         EXPECT_EQ(value->data.size(), 6002u);
       },
       1},
      {"write_dword, key present", [&] { EXPECT_TRUE(policy::write_dword(hive, key, "n", 2)); }, 2},
      {"write_dword, key missing",
       [&] { EXPECT_TRUE(policy::write_dword(hive, key + "\\New", "n", 3)); }, 2},
      {"delete_value, value present", [&] { policy::delete_value(hive, key, "n"); }, 2},
      {"delete_value, key missing", [&] { policy::delete_value(hive, "Software\\Nowhere", "n"); },
       1},
  };
  ASSERT_TRUE(policy::write_text(hive, key, "big", std::string(3000, 'x')));
  for (const Case& c : cases) {
    const std::uint64_t before = hive.file_reads();
    c.call();
    EXPECT_EQ(hive.file_reads() - before, c.reads) << c.what;
  }
  // The calls did what they said: the deleted value is gone and the new key holds its value.
  EXPECT_EQ(policy::read_dword(hive, key, "n"), std::nullopt);
  EXPECT_EQ(policy::read_dword(hive, key + "\\New", "n"), 3u);
  EXPECT_EQ(SimulatedHive().file_reads(), 0u);
}

// An environment variable set (or unset, for nullopt) for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Never a relative path: a relative or missing HOME gives the account's own home folder, not
// the folder the program started in.
TEST(HiveFile, DefaultFileFollowsTheStateDirectoryAndNeverARelativeHome) {
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const fs::path account_home = account->pw_dir;
  const fs::path under_home = fs::path(".local/state/ambrel/hkcu.reg");
  using Setting = std::optional<std::string>;
  const struct {
    Setting state;
    Setting home;
    fs::path expected;
  } cases[] = {
      {"/tmp/state-home", "/home/given", "/tmp/state-home/ambrel/hkcu.reg"},
      {"relative/ignored", "/home/given", "/home/given" / under_home},
      {std::nullopt, "/home/given", "/home/given" / under_home},
      {std::nullopt, std::nullopt, account_home / under_home},
      {std::nullopt, "", account_home / under_home},
      {"relative/ignored", "relative-home", account_home / under_home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    const ScopedEnvironment state("XDG_STATE_HOME", c.state);
    const ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(default_hive_file(), c.expected);
    EXPECT_TRUE(default_hive_file().is_absolute());
  }
}

// Each child writes its own values into one shared key and one key of its own, through a
// hive object of its own, as separate programs would.
[[noreturn]] void write_as_child(const fs::path& file, int child, int values) {
  SimulatedHive hive(file);
  // This test is about what the writers leave, not about how long one waits for another: on a
  // loaded machine four writers may wait longer than the usual bound.
  hive.set_operation_wait(std::chrono::minutes(2));
  bool ok = true;
  for (int i = 0; i < values; ++i) {
    const auto name = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + child)) + u"_" +
                      std::u16string(1, static_cast<char16_t>(0x4E00 + i));
    ok = ok && write_dword(hive, u"Software\\Shared", name,
                           static_cast<std::uint32_t>(child * 1000 + i)) == RegResult::success;
    ok = ok &&
         write_dword(hive, u"Software\\Own" + name.substr(0, 2), name, 1) == RegResult::success;
  }
  ::_exit(ok ? 0 : 1);
}

TEST(HiveFile, ProcessesWritingAtOnceLoseNothingAndNeverTearTheFile) {
  constexpr int child_count = 4;
  constexpr int value_count = 40;
  test_support::TempFolder folder;
  const auto file = folder.path() / "hkcu.reg";
  std::vector<pid_t> children;
  for (int child = 0; child < child_count; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) write_as_child(file, child, value_count);
    children.push_back(pid);
  }

  // Read the file without the lock while the writers run: each read must be a whole file.
  // Each child is reaped once, here, and its wait status kept (-1 when waitpid failed).
  std::vector<std::optional<int>> statuses(children.size());
  int reads = 0, unparsable = 0, running = child_count;
  while (running > 0) {
    if (fs::exists(file)) {
      ++reads;
      if (!parse_reg_file(read_bytes(file)).has_value()) ++unparsable;
    }
    running = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (statuses[i]) continue;
      int status = 0;
      const pid_t reaped = ::waitpid(children[i], &status, WNOHANG);
      if (reaped == 0) {
        ++running;
        continue;
      }
      statuses[i] = reaped == children[i] ? status : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // leave the writers the CPU
  }
  // A child exits 0 only when every one of its writes succeeded.
  for (std::size_t i = 0; i < children.size(); ++i) {
    const int status = statuses[i].value_or(-1);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child " << i << " ended with wait status " << status;
  }
  EXPECT_GT(reads, 0);
  EXPECT_EQ(unparsable, 0);

  SimulatedHive hive(file);
  for (int child = 0; child < child_count; ++child) {
    for (int i = 0; i < value_count; ++i) {
      const auto name = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + child)) + u"_" +
                        std::u16string(1, static_cast<char16_t>(0x4E00 + i));
      EXPECT_EQ(read_dword(hive, u"Software\\Shared", name),
                static_cast<std::uint32_t>(child * 1000 + i))
          << "child " << child << " value " << i;
      EXPECT_EQ(read_dword(hive, u"Software\\Own" + name.substr(0, 2), name), 1u);
    }
  }
  // Only the hive and its lock file: no temporary file was left behind.
  EXPECT_EQ(files_in(folder.path()), 2u);
}

}  // namespace
}  // namespace ambrel::hive::sim
