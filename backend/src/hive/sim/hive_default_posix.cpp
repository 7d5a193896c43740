// Where the program keeps its simulated hive on systems without a Windows registry.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "hive/sim/simulated_hive.hpp"

namespace ambrel::hive {
namespace sim {
namespace {

std::filesystem::path from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return value;
}

// HOME when it is an absolute path, else the account's own home folder; never a relative
// path, which would put the hive wherever the program happens to start. An account without
// a home folder gets "/", as login gives it.
std::filesystem::path home_folder() {
  if (auto home = from_environment("HOME"); home.is_absolute()) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    if (std::filesystem::path home = found->pw_dir; home.is_absolute()) return home;
  }
  return "/";
}

}  // namespace

std::filesystem::path default_hive_file() {
  // The XDG rules ignore a relative XDG_STATE_HOME.
  if (auto state = from_environment("XDG_STATE_HOME"); state.is_absolute()) {
    return state / "ambrel" / "hkcu.reg";
  }
  return home_folder() / ".local" / "state" / "ambrel" / "hkcu.reg";
}

}  // namespace sim

std::unique_ptr<Hive> open_current_user_hive(std::chrono::milliseconds wait) {
  auto hive =
      std::make_unique<sim::SimulatedHive>(sim::default_hive_file(), sim::MissingFolders::create);
  hive->set_operation_wait(wait);
  return hive;
}

}  // namespace ambrel::hive
