#pragma once
// The program's start and its whole life as a process.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "desktop/launcher.hpp"
#include "desktop/shell_error.hpp"
#include "policy/hive.hpp"

namespace ambrel {

inline constexpr std::size_t config_thread_stack_bytes = 8 * 1024 * 1024;
inline constexpr const char* config_thread_name = "ambrel-config";  // fits Linux's 15 chars
inline constexpr int startup_failure_status = 101;

// The steps of start-up that tests replace. default_startup_hooks() gives the real ones.
struct StartupHooks {
  // Runs work on a new thread with the given stack and name and waits for it; returns the
  // system's error when the thread cannot be created.
  std::function<std::optional<std::string>(std::size_t stack_bytes, const char* name,
                                           std::function<void()> work)>
      run_on_thread;
  // The generated configuration routine; throwing is its fatal error.
  std::function<shell::AppConfig(std::vector<std::string> bridge_scripts)> make_configuration;
  std::function<std::unique_ptr<policy::Hive>()> open_hive;
  std::function<std::unique_ptr<desktop::Launcher>()> make_launcher;
  std::ostream* errors = nullptr;  // standard error
};

[[nodiscard]] StartupHooks default_startup_hooks();

// Assembles the shell (builder, URL opener, command handler), builds the configuration on its
// own thread, builds the shell application and runs its event loop. Returns the exit status:
// the loop's (0) once the window is closed, or 101 after a start-up failure, whose report has
// then been written to `hooks.errors`.
[[nodiscard]] int run_with(const StartupHooks& hooks);

// run_with(default_startup_hooks()), then ends the process with its status.
[[noreturn]] void run();

// A fatal error's report: names the thread, the place and the message, e.g.
// "thread 'main' failed at src/app/run.cpp:12:\nmessage\n".
[[nodiscard]] std::string fatal_error_report(std::string_view thread,
                                             const shell::SourcePlace& where,
                                             std::string_view message);

}  // namespace ambrel
