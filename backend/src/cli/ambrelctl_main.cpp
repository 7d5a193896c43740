// ambrelctl: reads, checks, applies and removes the Copilot block from the command line, over
// the same store as the window.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/ctl_account.hpp"
#include "cli/ctl_arguments.hpp"
#include "cli/ctl_commands.hpp"
#include "cli/ctl_output.hpp"
#include "text/escape.hpp"

#ifdef AMBREL_CTL_HIVE_OPTION
#include <filesystem>

#include "hive/sim/simulated_hive.hpp"
#endif

namespace {

using namespace ambrel;

#ifdef AMBREL_CTL_HIVE_OPTION

int run_on_hive(const cli::Request& request) {
  const std::filesystem::path file = request.hive_file ? std::filesystem::path(*request.hive_file)
                                                       : hive::sim::default_hive_file();
  if (request.hive_file) {
    // An explicit hive file lives in a folder that exists; ambrelctl never makes one.
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      cli::Output err(stderr);
      err << "ambrelctl: --hive " << text::escape_for_display(file.string()) << ": the folder "
          << text::escape_for_display(folder.string()) << " does not exist\n";
      return cli::exit_usage;
    }
  }
  // The hive's own fault tells why its file could not be read, so the source adds nothing.
  const cli::HiveSource source{"hive file " + file.string(), {}};
  std::error_code error;
  const bool missing = !std::filesystem::exists(file, error) && !error;
  // A read of a hive that was never written reads every value absent; it creates nothing.
  // The default hive's folders are made by its first write, as the window makes them.
  const auto folders =
      request.hive_file ? hive::sim::MissingFolders::refuse : hive::sim::MissingFolders::create;
  const std::unique_ptr<hive::Hive> hive =
      missing && cli::hive_use(request.operation) == cli::HiveUse::reads
          ? std::make_unique<hive::sim::SimulatedHive>()
          : std::make_unique<hive::sim::SimulatedHive>(file, folders);
  cli::Output out(stdout);
  cli::Output err(stderr);
  return cli::run_operation(request.operation, *hive, source, out, err);
}

#else

int run_on_hive(const cli::Request& request) {
  const cli::HiveSource source{"HKEY_CURRENT_USER", {}};
  const std::unique_ptr<hive::Hive> hive = hive::open_current_user_hive();
  cli::Output out(stdout);
  cli::Output err(stderr);
  return cli::run_operation(request.operation, *hive, source, out, err);
}

#endif

}  // namespace

int main(int argc, char** argv) {
  cli::Output out(stdout);
  cli::Output err(stderr);
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = cli::parse_arguments(arguments);
    if (const auto* error = std::get_if<cli::UsageError>(&parsed)) {
      err << "ambrelctl: " << text::escape_for_display(error->message) << '\n' << cli::usage_text();
      return cli::exit_usage;
    }
    const auto& request = std::get<cli::Request>(parsed);
    if (const auto status = cli::run_without_hive(request.operation, out, err)) {
      return *status;
    }
    if (const auto refused = cli::refuse_service_account(request, cli::process_account(), err)) {
      return *refused;
    }
    return run_on_hive(request);
  } catch (const std::exception& failure) {
    err << "ambrelctl: " << text::escape_for_display(failure.what()) << '\n';
    return cli::exit_failure;
  }
}
