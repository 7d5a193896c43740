// The page's message channel as the shell answers it: the caller judged by its document's
// address, pages of any other origin kept away from the program's commands, the navigation
// policy that shares the origin rule, and the bridge scripts over each backend's transport.
#include "desktop/page_channel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command_handler.hpp"
#include "desktop/backend.hpp"
#include "desktop/bridge_scripts.hpp"
#include "desktop/navigation_policy.hpp"
#include "desktop/page_address.hpp"
#include "fakes.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "policy/block_levels.hpp"
#include "web/permissions.hpp"

namespace ambrel::desktop {
namespace {

using testing::FakeLauncher;
using testing::FakeWindow;
using ::testing::HasSubstr;
using web::CallerOrigin;

// The program's own page, as every backend serves it.
const std::string index_address = page_address("index.html");

TEST(NavigationPolicy, TheWebViewMayLoadOnlyThePageOrigin) {
  const struct {
    std::string_view address;
    bool shipped;     // the program as shipped
    bool test_build;  // with loopback pages admitted for tests
  } cases[] = {
      {"ambrel://localhost/index.html", true, true},
      {"file:///tmp/drop.html", false, false},
      {"https://appsource.microsoft.com/en-us/marketplace/apps", false, false},
      {"about:blank", false, false},
      {"data:text/html,<p>x</p>", false, false},
      {"http://127.0.0.1:8123/foreign.html", false, true},
      {"http://127.0.0.1:8123", false, false},
      {"http://127.0.0.1/", false, false},
      {"http://127.0.0.1:80.example.net/", false, false},
      {"http://127.0.0.1:8123@example.net/", false, false},
      {"https://127.0.0.1:8123/", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_load(c.address, page_origin, false), c.shipped) << c.address;
    EXPECT_EQ(may_load(c.address, page_origin, true), c.test_build) << c.address;
  }
}

// The bridge scripts are the same for every backend: only the transport is the backend's.
TEST(BridgeScripts, OnlyTheTransportComesFromTheBackend) {
  const std::string transport = "(() => window.testTransport)()";
  const std::string core = core_bridge_script(transport);
  EXPECT_EQ(core.find("webkit"), std::string::npos);
  EXPECT_EQ(std::string(opener_bridge_script()).find("webkit"), std::string::npos);
  const std::size_t at = core.find(transport);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(core.find(transport, at + 1), std::string::npos);
  // This build's script is the portable one over this backend's transport.
  EXPECT_EQ(core_bridge_script(), core_bridge_script(backend_post_snippet()));
  EXPECT_NE(backend_post_snippet().find(message_channel_name), std::string::npos);
}

// The whole channel over the program's real command handler and permission set.
struct ChannelFixture : ::testing::Test {
  ChannelFixture()
      : router(
            [this](std::string_view name, const bridge::ArgumentPayload& args) {
              ++handler_calls;
              return commands(name, args);
            },
            std::make_unique<UrlOpener>(std::make_unique<FakeLauncher>()),
            web::resolved_permissions(), AppMetadata{"Corvane Ambrel", "1.0.0", "id"}) {}

  nlohmann::json answer(std::string_view message, std::string_view from) {
    return nlohmann::json::parse(answer_page_message(message, from, page_origin, router, window));
  }

  hive::sim::SimulatedHive hive;
  bridge::CommandHandler commands = commands::make_command_handler(hive);
  int handler_calls = 0;
  FakeWindow window;
  InvokeRouter router;
};

TEST_F(ChannelFixture, ThePageOfTheProgramReachesTheCommands) {
  const std::string reply =
      answer_page_message(R"({"command":"set_copilot_blocked","json":{"level":"deep"}})",
                          index_address, page_origin, router, window);
  EXPECT_EQ(reply,
            R"({"ok":true,"value":{"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,)"
            R"("needsRestart":true}})");
  EXPECT_EQ(answer(R"({"command":"core:window|title"})", index_address)["value"], "Corvane Ambrel");
}

TEST_F(ChannelFixture, AnyOtherOriginReachesNoCommandAndWritesNothing) {
  const char* calls[] = {
      R"({"command":"get_platform"})",
      R"({"command":"get_copilot_status"})",
      R"({"command":"set_copilot_blocked","json":{"level":"deep"}})",
      R"({"command":"unblock_copilot"})",
      R"({"command":"set_copilot_blocked","raw":[1]})",
      R"({"command":"no_such_command"})",
  };
  for (std::string_view from : {"file:///tmp/drop.html", "http://127.0.0.1:8123/x.html", "",
                                "ambrel://localhost.example.net/index.html"}) {
    for (const char* call : calls) {
      const nlohmann::json reply = answer(call, from);
      EXPECT_EQ(reply["ok"], false) << call << " from " << from;
      EXPECT_THAT(reply["error"].get<std::string>(),
                  HasSubstr("is not allowed to use the command"));
    }
    // The shell's own operations keep their own refusal, which names the operation.
    EXPECT_THAT(answer(R"({"command":"core:window|title"})", from)["error"].get<std::string>(),
                HasSubstr("core:window|title"));
  }
  EXPECT_EQ(handler_calls, 0);
  EXPECT_EQ(policy::read_status(hive), policy::CopilotStatus{});
}

TEST_F(ChannelFixture, AMalformedMessageIsAnsweredWithARejection) {
  const nlohmann::json reply = answer("{", index_address);
  EXPECT_EQ(reply, (nlohmann::json{{"ok", false}, {"error", "the page call is malformed"}}));
  EXPECT_EQ(answer_page_message(std::nullopt, index_address, page_origin, router, window),
            R"({"ok":false,"error":"the page call is not a text"})");
  EXPECT_EQ(handler_calls, 0);
}

// The page origin in its "http" form (WebView2's) is judged by the same rule: scheme and host
// exactly, nothing after the host but a path, a query or a fragment.
TEST(PageChannel, TheHttpFormOfThePageOriginIsJudgedAlike) {
  const struct {
    std::string_view address;
    CallerOrigin origin;
  } cases[] = {
      {"http://ambrel.localhost/index.html", CallerOrigin::local},
      {"http://ambrel.localhost", CallerOrigin::local},
      {"HTTP://Ambrel.LocalHost/main.js?v=2", CallerOrigin::local},
      {"https://ambrel.localhost/index.html", CallerOrigin::remote},
      {"http://ambrel.localhost.example.net/", CallerOrigin::remote},
      {"http://ambrel.localhost:8080/", CallerOrigin::remote},
      {"http://evil@ambrel.localhost/", CallerOrigin::remote},
      {"http://localhost/index.html", CallerOrigin::remote},
      {"ambrel://localhost/index.html", CallerOrigin::remote},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caller_origin(c.address, http_page_origin), c.origin) << c.address;
    EXPECT_EQ(may_load(c.address, http_page_origin, false), c.origin == CallerOrigin::local)
        << c.address;
  }
}

}  // namespace
}  // namespace ambrel::desktop
