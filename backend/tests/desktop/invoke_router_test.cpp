// Routing of page calls: program commands unchecked, shell operations checked against the
// program's real permission set, the opener's address scope, and exactly one answer each.
#include "desktop/invoke_router.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/command_handler.hpp"
#include "fakes.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "web/permissions.hpp"

namespace ambrel::desktop {
namespace {

using testing::FakeLauncher;
using testing::FakeWindow;
using ::testing::HasSubstr;

struct RouterFixture : ::testing::Test {
  RouterFixture() {
    auto owned = std::make_unique<FakeLauncher>();
    launcher = owned.get();
    router = std::make_unique<InvokeRouter>(
        commands::make_command_handler(hive), std::make_unique<UrlOpener>(std::move(owned)),
        web::resolved_permissions(), AppMetadata{"Corvane Ambrel", "1.0.0", "com.corvane.ambrel"});
  }
  bridge::CommandAnswer call(std::string_view name, nlohmann::json args = nlohmann::json::object(),
                             web::CallerOrigin origin = web::CallerOrigin::local) {
    return router->route(name, bridge::ArgumentPayload{std::move(args)}, window, origin);
  }

  hive::sim::SimulatedHive hive;
  FakeWindow window;
  FakeLauncher* launcher = nullptr;
  std::unique_ptr<InvokeRouter> router;
};

std::string resolved_json(const bridge::CommandAnswer& answer) {
  const auto* value = std::get_if<bridge::Resolved>(&answer);
  return value ? value->json : "<rejected: " + std::get<bridge::Rejected>(answer).message + ">";
}
std::string rejection(const bridge::CommandAnswer& answer) {
  const auto* error = std::get_if<bridge::Rejected>(&answer);
  return error ? error->message : "<resolved: " + std::get<bridge::Resolved>(answer).json + ">";
}

TEST_F(RouterFixture, ProgramCommandsReachTheHandlerWithoutAPermissionEntry) {
  EXPECT_EQ(resolved_json(call("get_platform")), "\"windows\"");
  EXPECT_EQ(
      resolved_json(call("get_copilot_status")),
      R"({"uiBlocked":false,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":false})");
  EXPECT_THAT(resolved_json(call("set_copilot_blocked", {{"level", "standard"}})),
              HasSubstr(R"("uiBlocked":true)"));
}

TEST_F(RouterFixture, UnknownProgramCommandsAreRejectedAsNotFound) {
  for (std::string name : {"get_Platform", "get_platform ", "", "plugin_opener"}) {
    EXPECT_EQ(rejection(call(name)), "Command " + name + " not found") << name;
  }
}

TEST_F(RouterFixture, RawBytesReachTheHandlerAsRawBytes) {
  const bridge::CommandAnswer answer =
      router->route("set_copilot_blocked", bridge::ArgumentPayload{bridge::RawBytes{{1, 2, 3}}},
                    window, web::CallerOrigin::local);
  EXPECT_THAT(rejection(answer), HasSubstr("raw bytes"));
}

// The default core set admits queries and refuses every change to the window.
TEST_F(RouterFixture, WindowQueriesAreAdmittedAndChangesRefused) {
  EXPECT_EQ(resolved_json(call("core:window|title")), "\"Corvane Ambrel\"");
  EXPECT_EQ(resolved_json(call("core:window|scale_factor")), "1.5");
  EXPECT_EQ(resolved_json(call("core:window|inner_size")), R"({"height":870,"width":570})");
  EXPECT_EQ(resolved_json(call("core:app|identifier")), "\"com.corvane.ambrel\"");

  const struct {
    const char* name;
    nlohmann::json args;
  } changes[] = {
      {"core:window|set_title", {{"title", "pwned"}}},
      {"core:window|set_size", {{"width", 10}, {"height", 10}}},
      {"core:window|close", nlohmann::json::object()},
      {"core:window|create", nlohmann::json::object()},
  };
  for (const auto& change : changes) {
    EXPECT_THAT(rejection(call(change.name, change.args)), HasSubstr(change.name));
  }
  EXPECT_EQ(window.title_, "Corvane Ambrel");
  EXPECT_FALSE(window.resized_to.has_value());
  EXPECT_FALSE(window.closed);
}

TEST_F(RouterFixture, ShellOperationsFromARemotePageOrAnotherWindowAreRefused) {
  EXPECT_THAT(rejection(call("core:window|title", {}, web::CallerOrigin::remote)),
              HasSubstr("core:window|title"));
  window.label_ = "other";
  EXPECT_THAT(rejection(call("core:window|title")), HasSubstr("core:window|title"));
  EXPECT_THAT(
      rejection(call("plugin:opener|open_url", {{"url", "https://appsource.microsoft.com/x"}})),
      HasSubstr("open_url"));
  EXPECT_TRUE(launcher->opened.empty());
}

TEST_F(RouterFixture, OpenUrlHandsTheNormalisedAddressToTheSystem) {
  EXPECT_EQ(resolved_json(call("plugin:opener|open_url",
                               {{"url", "HTTPS://AppSource.Microsoft.com:443/en-us/a b?q=1"}})),
            "null");
  ASSERT_EQ(launcher->opened.size(), 1u);
  EXPECT_EQ(launcher->opened[0], "https://appsource.microsoft.com/en-us/a%20b?q=1");
}

TEST_F(RouterFixture, OpenUrlOutsideTheScopeIsRefusedWithTheAddressQuoted) {
  for (std::string url :
       {"http://appsource.microsoft.com/x", "https://evil.example/", "mailto:someone@corvane.com",
        "file:///etc/passwd", "https://appsource.microsoft.com.evil.example/"}) {
    EXPECT_THAT(rejection(call("plugin:opener|open_url", {{"url", url}})), HasSubstr(url)) << url;
  }
  EXPECT_TRUE(launcher->opened.empty());
}

TEST_F(RouterFixture, OpenUrlReportsALaunchFailureAndBadArguments) {
  launcher->failure = "no browser";
  EXPECT_THAT(rejection(call("plugin:opener|open_url", {{"url", "https://corvane.com/"}})),
              HasSubstr("no browser"));
  EXPECT_THAT(rejection(call("plugin:opener|open_url", {{"address", "https://corvane.com/"}})),
              HasSubstr("url"));
  EXPECT_THAT(rejection(call("plugin:opener|open_url", {{"url", 7}})), HasSubstr("string"));
}

TEST_F(RouterFixture, FilePathAndRevealAreRefusedWhateverThePagePasses) {
  for (const char* name : {"plugin:opener|open_path", "plugin:opener|reveal_item_in_dir"}) {
    EXPECT_THAT(rejection(call(name, {{"path", "/etc/passwd"}})), HasSubstr(name));
  }
  EXPECT_TRUE(launcher->opened.empty());
}

TEST(InvokeRouter, AThrowingHandlerStillAnswersOnceWithARejection) {
  bridge::CommandHandler throwing =
      [](std::string_view, const bridge::ArgumentPayload&) -> std::optional<bridge::CommandAnswer> {
    throw std::runtime_error("disk on fire");
  };
  InvokeRouter router(throwing, nullptr, web::resolved_permissions(), {});
  FakeWindow window;
  const bridge::CommandAnswer answer = router.route(
      "get_platform", bridge::ArgumentPayload{nlohmann::json{}}, window, web::CallerOrigin::local);
  EXPECT_THAT(rejection(answer), HasSubstr("disk on fire"));
}

TEST(InvokeRouter, WithoutThePlugInTheOpenerIsNotFound) {
  InvokeRouter router(nullptr, nullptr, web::resolved_permissions(), {});
  FakeWindow window;
  const bridge::CommandAnswer answer =
      router.route("plugin:opener|open_url",
                   bridge::ArgumentPayload{nlohmann::json{{"url", "https://corvane.com/"}}}, window,
                   web::CallerOrigin::local);
  EXPECT_EQ(rejection(answer), "Command plugin:opener|open_url not found");
}

// Operations that the permissions refuse are still the shell's: admitted (as a different
// permission set could), they run for real.
TEST(UrlOpener, AdmittedPathOperationsReachTheSystem) {
  auto owned = std::make_unique<FakeLauncher>();
  FakeLauncher* launcher = owned.get();
  UrlOpener opener(std::move(owned));
  auto opened =
      opener.handle(web::ShellOperation::opener_open_path, {{"path", "/tmp/a.txt"}}, nullptr);
  auto revealed =
      opener.handle(web::ShellOperation::opener_reveal_item, {{"path", "/tmp/a.txt"}}, nullptr);
  auto url_without_scope = opener.handle(web::ShellOperation::opener_open_url,
                                         {{"url", "https://corvane.com/"}}, nullptr);
  ASSERT_TRUE(opened && revealed && url_without_scope);
  EXPECT_EQ(resolved_json(*opened), "null");
  EXPECT_EQ(resolved_json(*revealed), "null");
  EXPECT_THAT(rejection(*url_without_scope), HasSubstr("https://corvane.com/"));
  EXPECT_EQ(launcher->opened, (std::vector<std::string>{"path:/tmp/a.txt", "reveal:/tmp/a.txt"}));
  EXPECT_FALSE(opener.handle(web::ShellOperation::app_name, {}, nullptr).has_value());
}

}  // namespace
}  // namespace ambrel::desktop
