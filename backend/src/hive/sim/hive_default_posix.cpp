// Where the program keeps its simulated hive on systems without a Windows registry.
#include <cstdlib>

#include "hive/sim/simulated_hive.hpp"

namespace ambrel::hive {
namespace sim {
namespace {

std::filesystem::path from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return value;
}

}  // namespace

std::filesystem::path default_hive_file() {
  // The XDG rules ignore a relative XDG_STATE_HOME.
  if (auto state = from_environment("XDG_STATE_HOME"); state.is_absolute()) {
    return state / "ambrel" / "hkcu.reg";
  }
  auto home = from_environment("HOME");
  if (home.empty()) {
    std::error_code error;
    home = std::filesystem::current_path(error);
  }
  return home / ".local" / "state" / "ambrel" / "hkcu.reg";
}

}  // namespace sim

std::unique_ptr<Hive> open_current_user_hive(std::chrono::milliseconds wait) {
  auto hive =
      std::make_unique<sim::SimulatedHive>(sim::default_hive_file(), sim::MissingFolders::create);
  hive->set_operation_wait(wait);
  return hive;
}

}  // namespace ambrel::hive
