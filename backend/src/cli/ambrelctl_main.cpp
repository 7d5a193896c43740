// ambrelctl: reads, checks, applies and removes the Copilot block from the command line, over
// the same store as the window.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/line/ctl_arguments.hpp"
#include "cli/line/ctl_format.hpp"
#include "cli/line/ctl_output.hpp"
#include "cli/operations/ctl_account.hpp"
#include "cli/operations/ctl_commands.hpp"
#include "cli/operations/ctl_files.hpp"
#include "text/utf16_text.hpp"

#ifdef AMBREL_CTL_HIVE_OPTION
#include <filesystem>

#include "hive/sim/hive_file.hpp"
#include "hive/sim/simulated_hive.hpp"
#endif

namespace {

using namespace ambrel;

#ifdef AMBREL_CTL_HIVE_OPTION

std::filesystem::path hive_file_of(const cli::Request& request) {
  return request.hive_file ? std::filesystem::path(*request.hive_file)
                           : hive::sim::default_hive_file();
}

// The hive's file and the lock file beside its target, which no export may replace.
cli::GuardedFiles hive_files(const cli::Request& request) {
  const std::filesystem::path file = hive_file_of(request);
  const auto lock = hive::sim::hive_lock_file(hive::sim::hive_target_file(file));
  return {{file.string(), "the hive file"}, {lock.string(), "the hive's lock file"}};
}

int run_on_hive(const cli::Request& request) {
  const std::filesystem::path file = hive_file_of(request);
  if (request.hive_file) {
    // An explicit hive file lives in a folder that exists; ambrelctl never makes one.
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      cli::Output err(stderr);
      err << "ambrelctl: --hive " << cli::shown_as_given(file.string()) << ": the folder "
          << cli::shown_as_given(folder.string()) << " does not exist\n";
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

cli::GuardedFiles hive_files(const cli::Request& /*request*/) {
  return {};
}

int run_on_hive(const cli::Request& request) {
  const cli::HiveSource source{"HKEY_CURRENT_USER", {}};
  const std::unique_ptr<hive::Hive> hive = hive::open_current_user_hive();
  cli::Output out(stdout);
  cli::Output err(stderr);
  return cli::run_operation(request.operation, *hive, source, out, err);
}

#endif

// Gives the exports of `request` the files they must never replace.
void guard_hive_files(cli::Request& request) {
  if (auto* plain = std::get_if<cli::ExportRequest>(&request.operation)) {
    plain->guarded = hive_files(request);
  } else if (auto* current = std::get_if<cli::ExportCurrentRequest>(&request.operation)) {
    current->guarded = hive_files(request);
  }
}

int run_command(const std::vector<std::string>& arguments) {
  cli::prepare_process();
  cli::Output out(stdout);
  cli::Output err(stderr);
  try {
    auto parsed = cli::parse_arguments(arguments);
    if (const auto* error = std::get_if<cli::UsageError>(&parsed)) {
      err << "ambrelctl: " << cli::shown_as_given(error->message) << '\n'
          << cli::usage_hint(*error) << '\n';
      return cli::exit_usage;
    }
    auto& request = std::get<cli::Request>(parsed);
    guard_hive_files(request);
    if (const auto status = cli::run_without_hive(request.operation, out, err)) {
      return *status;
    }
    if (const auto refused = cli::refuse_service_account(request, cli::process_account(), err)) {
      return *refused;
    }
    return run_on_hive(request);
  } catch (const std::exception& failure) {
    err << "ambrelctl: " << cli::shown_as_given(failure.what()) << '\n';
    return cli::exit_failure;
  }
}

// Runs the command line, then makes sure its answer reached standard output.
int run_program(const std::vector<std::string>& arguments) {
  const int status = run_command(arguments);
  cli::Output err(stderr);
  return cli::close_standard_output(status, err);
}

}  // namespace

#ifdef _WIN32

// The command line as Windows gives it, in UTF-16, so that every name reaches the file API as
// it was typed, whatever the ANSI code page. Each word is taken as UTF-8 and turned back into
// UTF-16 for the system; a word that would not come back the same (an unpaired surrogate) is
// refused rather than changed.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::u16string_view word(reinterpret_cast<const char16_t*>(argv[i]));
    arguments.push_back(text::utf16_to_utf8(word));
    if (text::utf8_to_utf16(arguments.back()) != word) {
      cli::Output err(stderr);
      err << "ambrelctl: argument " << i << " is not valid Unicode text\n"
          << cli::usage_hint({}) << '\n';
      return cli::exit_usage;
    }
  }
  return run_program(arguments);
}

#else

int main(int argc, char** argv) {
  return run_program(std::vector<std::string>(argv + 1, argv + argc));
}

#endif
