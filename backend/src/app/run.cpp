#include "app/run.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <utility>

#include "app/config_thread.hpp"
#include "commands/command_handler.hpp"
#include "desktop/app_builder.hpp"
#include "desktop/backend.hpp"
#include "desktop/program_config.hpp"
#include "desktop/url_opener.hpp"

namespace ambrel {
namespace {

// The place as a path inside the project, not the build machine's.
std::string_view project_path(std::string_view file) {
  if (const auto at = file.rfind("backend/"); at != std::string_view::npos) {
    return file.substr(at + 8);
  }
  return file;
}

// Runs the generated configuration routine on the configuration thread. A failure there is
// reported as that thread's fatal error; the caller sees no configuration.
void build_configuration(const StartupHooks& hooks, std::vector<std::string> scripts,
                         std::optional<shell::AppConfig>& config) noexcept {
  std::string report;
  try {
    config = hooks.make_configuration(std::move(scripts));
    return;
  } catch (const shell::ConfigurationError& error) {
    report = fatal_error_report(config_thread_name, error.where(), error.what());
  } catch (const std::bad_alloc&) {
    report = fatal_error_report(config_thread_name, shell::SourcePlace::current(),
                                "out of memory while building the generated configuration");
  } catch (const std::exception& error) {
    report = fatal_error_report(config_thread_name, shell::SourcePlace::current(), error.what());
  } catch (...) {
    report = fatal_error_report(config_thread_name, shell::SourcePlace::current(), "unknown error");
  }
  config.reset();
  try {
    *hooks.errors << report << std::flush;
  } catch (...) {  // the report is all that is left to give
  }
}

}  // namespace

std::string fatal_error_report(std::string_view thread, const shell::SourcePlace& where,
                               std::string_view message) {
  return "thread '" + std::string(thread) + "' failed at " +
         std::string(project_path(where.file_name())) + ":" + std::to_string(where.line()) + ":\n" +
         std::string(message) + "\n";
}

StartupHooks default_startup_hooks() {
  StartupHooks hooks;
  hooks.run_on_thread = run_on_new_thread;
  hooks.make_configuration = desktop::program_app_config;
  hooks.open_hive = policy::open_current_user_hive;
  hooks.make_launcher = desktop::make_system_launcher;
  hooks.errors = &std::cerr;
  return hooks;
}

int run_with(const StartupHooks& hooks) {
  std::ostream& errors = *hooks.errors;
  desktop::AppBuilder builder;
  builder.plugin(std::make_unique<desktop::UrlOpener>(hooks.make_launcher()));
  // The handler works on the hive for the life of the process.
  std::unique_ptr<policy::Hive> hive = hooks.open_hive();
  builder.invoke_handler(make_command_handler(*hive));

  std::optional<shell::AppConfig> config;
  std::vector<std::string> scripts = builder.bridge_scripts();
  const std::optional<std::string> thread_error =
      hooks.run_on_thread(config_thread_stack_bytes, config_thread_name,
                          [&] { build_configuration(hooks, std::move(scripts), config); });
  if (thread_error) {
    errors << fatal_error_report("main", shell::SourcePlace::current(),
                                 "unable to create thread with 8MiB stack: " + *thread_error)
           << std::flush;
    return startup_failure_status;
  }
  if (!config) {
    errors << "creating the generated configuration failed with a fatal error\n" << std::flush;
    return startup_failure_status;
  }

  auto app = std::move(builder).build(std::move(*config));
  if (auto* error = std::get_if<desktop::ShellError>(&app)) {
    errors << fatal_error_report("main", shell::SourcePlace::current(),
                                 "error while running the application: " + error->message)
           << std::flush;
    return startup_failure_status;
  }
  return std::get<desktop::ShellApp>(app).run();
}

void run() {
  const int status = run_with(default_startup_hooks());
  std::exit(status);
}

}  // namespace ambrel
