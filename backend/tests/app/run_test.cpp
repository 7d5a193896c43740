// Start-up failures: each ends with status 101 and its report on standard error, and nothing
// after the failing step runs.
#include "app/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <stdexcept>

#include "../desktop/fakes.hpp"
#include "app/config_thread.hpp"
#include "commands/command_handler.hpp"
#include "commands/default_handler.hpp"
#include "desktop/bridge_scripts.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "temp_folder.hpp"

namespace ambrel::app {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Drives run_with through StartupHooks whose parts are replaced, so that a failed start can be
// observed as a returned status, a captured report and a count of configurations built. A test
// swaps one hook to move the point of failure: the thread, then the configuration routine on it,
// then the shell built from its result. The hooks capture the fixture itself and write into its
// members, so they are of use only while the fixture lives. The later tests leave the hooks aside
// and exercise the real thread function and the default command handler, the latter with
// XDG_STATE_HOME pointed at a temporary folder and put back at the end.
struct StartupFixture : ::testing::Test {
  StartupFixture() {
    hooks.make_command_handler = [this] { return commands::make_command_handler(hive); };
    hooks.make_launcher = [] { return std::make_unique<desktop::testing::FakeLauncher>(); };
    hooks.write_errors = [this](std::string_view report) { errors << report; };
    hooks.run_on_thread = run_on_new_thread;
    // The hook itself succeeds, so a run with the unchanged fixture gets past the configuration
    // step and fails only at the shell. The count and the copied scripts are what the tests use to
    // tell how far the run came.
    hooks.make_configuration = [this](std::vector<std::string> scripts) {
      ++configurations_built;
      received_scripts = scripts;
      config::AppConfig config;  // incomplete: building the shell from it fails
      return Result<config::AppConfig>(std::move(config));
    };
  }
  hive::sim::SimulatedHive hive;
  StartupHooks hooks;
  std::ostringstream errors;
  int configurations_built = 0;
  std::vector<std::string> received_scripts;
};

TEST_F(StartupFixture, ThreadThatCannotBeCreatedEndsWith101BeforeTheConfiguration) {
  std::size_t asked_stack = 0;
  std::string asked_name;
  hooks.run_on_thread = [&](std::size_t stack, const char* name, std::function<void()>) {
    asked_stack = stack;
    asked_name = name;
    return Status(fail("create a thread", "Resource temporarily unavailable (os error 11)", 11));
  };
  EXPECT_EQ(run_with(hooks), 101);
  // The stack is asked for in bytes, 8 * 1024 * 1024 = 8388608, while the report gives the same
  // amount as 8MiB.
  EXPECT_EQ(asked_stack, 8u * 1024 * 1024);
  EXPECT_THAT(asked_name, HasSubstr("config"));
  EXPECT_EQ(configurations_built, 0);
  // MatchesRegex has to match the whole text, so a further line in the report would fail the test.
  // The source line number is left open so that edits to run.cpp do not break it.
  EXPECT_THAT(errors.str(), MatchesRegex("thread 'main' failed at src/app/run\\.cpp:[0-9]+:\n"
                                         "unable to create thread with 8MiB stack: "
                                         "Resource temporarily unavailable \\(os error 11\\)\n"));
}

// Whether the routine fails or throws, its report names the configuration thread and the
// notice line comes last.
TEST_F(StartupFixture, FatalErrorInTheConfigurationRoutineEndsWith101AndTheNotice) {
  // The rows cover each way out of the routine: a returned error, a standard exception, bad_alloc,
  // and a thrown int, which has no what() to quote and so must give "unknown error". bad_alloc has
  // a row of its own because its report must say "out of memory".
  const struct {
    const char* what;
    std::function<Result<config::AppConfig>()> fail;
    const char* message;
  } failures[] = {
      {"configuration error",
       [] { return Result<config::AppConfig>(fail("build the configuration", "bad version")); },
       "bad version"},
      {"other exception", []() -> Result<config::AppConfig> { throw std::runtime_error("boom"); },
       "boom"},
      {"out of memory", []() -> Result<config::AppConfig> { throw std::bad_alloc(); },
       "out of memory"},
      {"not an exception", []() -> Result<config::AppConfig> { throw 42; }, "unknown error"},
  };
  for (const auto& failure : failures) {
    // The stream is shared by all rows; without clearing it, StartsWith would judge the first
    // row's report again on every later pass.
    errors.str("");
    // The hook refers to this pass's row instead of copying it, so it must be replaced before
    // another run once the loop has moved on.
    hooks.make_configuration = [&](std::vector<std::string>) { return failure.fail(); };
    EXPECT_EQ(run_with(hooks), 101) << failure.what;
    const std::string text = errors.str();
    EXPECT_THAT(text, StartsWith("thread 'ambrel-config' failed at ")) << failure.what;
    EXPECT_THAT(text, HasSubstr(failure.message)) << failure.what;
    EXPECT_THAT(text, ::testing::EndsWith(
                          "\ncreating the generated configuration failed with a fatal error\n"))
        << failure.what;
    // That phrase opens the report of a shell that could not be built; its absence shows that the
    // run stopped before that step.
    EXPECT_EQ(text.find("error while running"), std::string::npos) << failure.what;
  }
}

TEST_F(StartupFixture, ConfigurationGetsTheCoreAndOpenerScriptsInOrder) {
  EXPECT_EQ(run_with(hooks), 101);  // the incomplete configuration cannot build a shell
  EXPECT_EQ(configurations_built, 1);
  ASSERT_EQ(received_scripts.size(), 2u);
  EXPECT_EQ(received_scripts[0], desktop::core_bridge_script());
  EXPECT_EQ(received_scripts[1], desktop::opener_bridge_script());
}

TEST_F(StartupFixture, ShellThatCannotBeBuiltEndsWith101AndTheShellsError) {
  EXPECT_EQ(run_with(hooks), 101);
  // The shell's own wording is left open; only the prefix and the presence of some text after it
  // are fixed.
  EXPECT_THAT(errors.str(), MatchesRegex("thread 'main' failed at src/app/run\\.cpp:[0-9]+:\n"
                                         "error while running the application: .+\n"));
}

// The real thread: another thread than the caller's, with at least 8 MiB of stack, and the
// caller waits for it to end.
TEST(ConfigThread, RunsTheWorkOnItsOwnThreadWithTheStackAskedFor) {
  const pthread_t caller = pthread_self();
  bool other_thread = false;
  std::size_t stack = 0;
  char name[32] = {};
  // The work writes to this function's locals by reference and they are read below without a lock,
  // which is sound only because the call returns after the thread has ended.
  const Status ran = run_on_new_thread(8 * 1024 * 1024, "ambrel-config", [&] {
    other_thread = !pthread_equal(caller, pthread_self());
    pthread_attr_t attributes;
    // The attributes are read from the running thread, so the size is the one it really got and
    // not merely the one requested.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  EXPECT_TRUE(ran.has_value());
  EXPECT_TRUE(other_thread);
  // The system may round a stack size up, so a larger one is accepted. The name can be compared
  // exactly: its 13 characters fit the 15 that Linux keeps for a thread.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "ambrel-config");
}

// The program's handler works on the current user's hive file and keeps it open for as long
// as a copy of the handler lives, after the one it was copied from is gone.
TEST(DefaultCommandHandler, WorksOnTheCurrentUsersHiveForAsLongAsItLives) {
  namespace fs = std::filesystem;
  const test_support::TempFolder folder("ambrel-default-handler");
  const fs::path& state = folder.path();
  const char* previous = std::getenv("XDG_STATE_HOME");
  // The value is copied before setenv, which may invalidate the text getenv pointed to. Afterwards
  // the old pointer serves only to tell an unset variable from an empty one.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);

  bridge::CommandHandler kept;
  {
    // The inner scope destroys the original handler before the copy is first called, so the copy
    // must keep the hive alive by itself.
    const bridge::CommandHandler made = commands::make_default_command_handler();
    kept = made;
  }
  const auto blocked = kept("set_copilot_blocked", nlohmann::json{{"level", "deep"}});
  ASSERT_TRUE(blocked.has_value());
  ASSERT_TRUE(std::holds_alternative<bridge::Resolved>(*blocked));
  EXPECT_TRUE(fs::is_regular_file(state / "ambrel" / "hkcu.reg"));
  // A handler made afterwards reads what the first one stored.
  const auto status =
      commands::make_default_command_handler()("get_copilot_status", nlohmann::json::object());
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(std::holds_alternative<bridge::Resolved>(*status));
  // The deep level was stored by the first handler, so all three blocked flags must be true here.
  // The text is compared exactly, including the order of its keys.
  EXPECT_EQ(std::get<bridge::Resolved>(*status).json,
            R"({"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,)"
            R"("needsRestart":false})");

  // A variable that was unset is removed again instead of being set to an empty text, so later
  // tests in this process find the environment as it was.
  if (previous != nullptr) {
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

// The window's commands run on its one thread: while another process holds the store, the
// window's handler gives up with the busy answer instead of keeping the window frozen.
TEST(DefaultCommandHandler, AnswersBusyWhileAnotherOperationHoldsTheStore) {
  namespace fs = std::filesystem;
  const test_support::TempFolder folder("ambrel-default-busy");
  const fs::path& state = folder.path();
  const char* previous = std::getenv("XDG_STATE_HOME");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);

  const bridge::CommandHandler window = commands::make_default_command_handler();
  // A second hive on the same file plays the other process. It holds the store from
  // begin_operation until end_operation further down.
  hive::sim::SimulatedHive script(state / "ambrel" / "hkcu.reg", hive::sim::MissingFolders::create);
  ASSERT_EQ(script.begin_operation(), hive::OperationStatus::done);
  hive::KeyHandle key = 0;
  ASSERT_EQ(script.create_key(u"Software\\Corvane\\Test", key), hive::RegResult::success);
  // A dword is stored with its low byte first, so these four bytes are the number 1.
  const std::uint8_t one[] = {1, 0, 0, 0};
  ASSERT_EQ(script.set_value(key, u"Held", hive::ValueType::dword, one), hive::RegResult::success);

  const auto blocked = window("set_copilot_blocked", nlohmann::json{{"level", "deep"}});
  // A refusal is still an answer: the call itself has a value, and that value is a Rejected
  // carrying the message for the user.
  ASSERT_TRUE(blocked.has_value());
  ASSERT_TRUE(std::holds_alternative<bridge::Rejected>(*blocked));
  EXPECT_EQ(std::get<bridge::Rejected>(*blocked).message,
            "Another Corvane Ambrel operation is still running. Try again.");

  (void)script.close_key(key);
  EXPECT_EQ(script.end_operation(), hive::OperationStatus::done);
  // The same handler and the same arguments now succeed, so a busy answer leaves the handler
  // usable and the command can simply be repeated.
  const auto after = window("set_copilot_blocked", nlohmann::json{{"level", "deep"}});
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(std::holds_alternative<bridge::Resolved>(*after));

  if (previous != nullptr) {
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

}  // namespace
}  // namespace ambrel::app
