// ambrelctl: reads, applies and removes the Copilot block from the command line, over the same
// store as the window.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/ctl_arguments.hpp"
#include "cli/ctl_commands.hpp"

#ifdef AMBREL_CTL_HIVE_OPTION
#include "policy/hive_sim.hpp"
#endif

namespace {

std::unique_ptr<ambrel::policy::Hive> open_hive(const ambrel::cli::Request& request) {
#ifdef AMBREL_CTL_HIVE_OPTION
  if (request.hive_file) {
    return std::make_unique<ambrel::policy::SimulatedHive>(*request.hive_file);
  }
#endif
  (void)request;
  return ambrel::policy::open_current_user_hive();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = ambrel::cli::parse_arguments(arguments);
    if (const auto* error = std::get_if<ambrel::cli::UsageError>(&parsed)) {
      std::cerr << "ambrelctl: " << error->message << '\n' << ambrel::cli::usage_text();
      return ambrel::cli::exit_usage;
    }
    const auto& request = std::get<ambrel::cli::Request>(parsed);
    const auto hive = open_hive(request);
    return ambrel::cli::run_operation(request.operation, *hive, std::cout, std::cerr);
  } catch (const std::exception& failure) {
    std::cerr << "ambrelctl: " << failure.what() << '\n';
    return ambrel::cli::exit_failure;
  }
}
