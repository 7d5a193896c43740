// The bridge's message channel as texts: reading a page call, writing the reply, judging the
// caller by its document's address, and keeping pages of any other origin away from the
// program's commands. The navigation policy shares the origin rule.
#include "bridge/message_protocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/message_envelope.hpp"
#include "commands/command_handler.hpp"
#include "desktop/backend.hpp"
#include "desktop/bridge_scripts.hpp"
#include "desktop/navigation_policy.hpp"
#include "desktop/page_address.hpp"
#include "desktop/page_channel.hpp"
#include "fakes.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "policy/block_levels.hpp"
#include "web/permissions.hpp"

namespace ambrel::desktop {
namespace {

using bridge::PageCall;
using bridge::read_page_call;
using bridge::reply_text;
using shell::CallerOrigin;
using testing::FakeLauncher;
using testing::FakeWindow;
using ::testing::HasSubstr;

// The program's own page, as every backend serves it.
const std::string index_address = page_address("index.html");

std::string rejection_of(const std::variant<PageCall, Rejected>& read) {
  const auto* rejected = std::get_if<Rejected>(&read);
  return rejected ? rejected->message : "<read as a call>";
}

TEST(MessageProtocol, MessagesThatAreNoPageCallAreRejected) {
  const struct {
    const char* name;
    std::optional<std::string_view> text;
    const char* why;
  } cases[] = {
      {"not a text", std::nullopt, "the page call is not a text"},
      {"malformed JSON", R"({"command":"get_platform")", "the page call is malformed"},
      {"empty text", "", "the page call is malformed"},
      {"a JSON string", R"("get_platform")", "the page call is malformed"},
      {"an array", R"(["get_platform"])", "the page call is malformed"},
      {"missing command", R"({"json":{}})", "the page call is malformed"},
      {"command not a text", R"({"command":7})", "the page call is malformed"},
      {"raw byte over 255", R"({"command":"x","raw":[1,256]})", "the page call is malformed"},
      {"raw byte negative", R"({"command":"x","raw":[-1]})", "the page call is malformed"},
      {"raw byte fraction", R"({"command":"x","raw":[1.5]})", "the page call is malformed"},
      {"raw not an array", R"({"command":"x","raw":"AQI="})", "the page call is malformed"},
      {"invalid UTF-8", "{\"command\":\"get_\xff\"}", "the page call is malformed"},
      {"invalid UTF-8 in the arguments", "{\"command\":\"x\",\"json\":\"\xc3\"}",
       "the page call is malformed"},
      {"a number", "7", "the page call is malformed"},
      {"null", "null", "the page call is malformed"},
      {"text after the object", R"({"command":"get_platform"} x)", "the page call is malformed"},
      {"command null", R"({"command":null})", "the page call is malformed"},
      {"command an object", R"({"command":{"name":"get_platform"}})", "the page call is malformed"},
      {"raw byte a text", R"({"command":"x","raw":["1"]})", "the page call is malformed"},
      {"raw byte true", R"({"command":"x","raw":[true]})", "the page call is malformed"},
      {"raw byte null", R"({"command":"x","raw":[null]})", "the page call is malformed"},
      {"raw byte far over 255", R"({"command":"x","raw":[18446744073709551615]})",
       "the page call is malformed"},
      {"raw byte in exponent form", R"({"command":"x","raw":[1e2]})", "the page call is malformed"},
      {"raw bytes nested", R"({"command":"x","raw":[[1]]})", "the page call is malformed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection_of(read_page_call(c.text)), c.why) << c.name;
  }
}

TEST(MessageProtocol, CallsAreReadWithJsonOrRawArguments) {
  auto plain = read_page_call(R"({"command":"set_copilot_blocked","json":{"level":"deep"}})");
  ASSERT_TRUE(std::holds_alternative<PageCall>(plain));
  EXPECT_EQ(std::get<PageCall>(plain).command, "set_copilot_blocked");
  EXPECT_EQ(std::get<nlohmann::json>(std::get<PageCall>(plain).args),
            (nlohmann::json{{"level", "deep"}}));

  auto bare = read_page_call(R"({"command":"get_platform"})");
  ASSERT_TRUE(std::holds_alternative<PageCall>(bare));
  EXPECT_EQ(std::get<nlohmann::json>(std::get<PageCall>(bare).args), nlohmann::json::object());

  auto raw = read_page_call(R"({"command":"x","raw":[0,127,255]})");
  ASSERT_TRUE(std::holds_alternative<PageCall>(raw));
  EXPECT_EQ(std::get<RawBytes>(std::get<PageCall>(raw).args).bytes,
            (std::vector<std::uint8_t>{0, 127, 255}));
}

TEST(MessageProtocol, RepliesKeepTheValueAsWrittenAndAreAlwaysValidJson) {
  const std::string status =
      R"({"uiBlocked":true,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true})";
  EXPECT_EQ(reply_text(Resolved{status}), R"({"ok":true,"value":)" + status + "}");
  EXPECT_EQ(reply_text(Rejected{"Invalid block level: \"x\""}),
            R"({"ok":false,"error":"Invalid block level: \"x\""})");
}

// Error texts come from the handler and the shell, and may carry bytes from the page or the
// registry; whatever they hold, the reply is JSON the bridge script can parse, and valid text
// is passed on unchanged; each maximal part of a bad sequence becomes one U+FFFD.
TEST(MessageProtocol, ErrorTextsWithInvalidUtf8GiveValidReplies) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string text;
    std::string error;  // as the page reads it
  } cases[] = {
      {"plain", "Access denied", "Access denied"},
      {"two- to four-byte characters", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
      {"quotes, backslash and control bytes", "a\"b\\c\n\x01", "a\"b\\c\n\x01"},
      {"a lone 0xFF", "x\xffy", "x" + fffd + "y"},
      {"two bad bytes in a row", "bad \xff\xfe text", "bad " + fffd + fffd + " text"},
      {"a lone continuation byte", "x\x80y", "x" + fffd + "y"},
      {"a truncated sequence at the end", "x\xc3", "x" + fffd},
      {"an overlong slash", "x\xc0\xafy", "x" + fffd + fffd + "y"},
      {"an encoded surrogate", "x\xed\xa0\x80y", "x" + fffd + fffd + fffd + "y"},
      {"beyond U+10FFFF", "x\xf4\x90\x80\x80y", "x" + fffd + fffd + fffd + fffd + "y"},
  };
  for (const auto& c : cases) {
    const std::string reply = reply_text(Rejected{c.text});
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << c.name << ": " << reply;
    EXPECT_EQ(parsed["ok"], false) << c.name;
    EXPECT_EQ(parsed["error"].get<std::string>(), c.error) << c.name;
  }
}

TEST(MessageProtocol, OnlyDocumentsOfThePageOriginAreLocal) {
  const struct {
    std::string_view address;
    CallerOrigin origin;
  } cases[] = {
      {"ambrel://localhost/index.html", CallerOrigin::local},
      {"ambrel://localhost/", CallerOrigin::local},
      {"ambrel://localhost", CallerOrigin::local},
      {"ambrel://localhost?x=1", CallerOrigin::local},
      {"ambrel://localhost#top", CallerOrigin::local},
      {"AMBREL://LocalHost/index.html", CallerOrigin::local},
      {"", CallerOrigin::remote},
      {"about:blank", CallerOrigin::remote},
      {"file:///tmp/drop.html", CallerOrigin::remote},
      {"http://localhost/index.html", CallerOrigin::remote},
      {"https://appsource.microsoft.com/", CallerOrigin::remote},
      {"ambrel://localhost.example.net/", CallerOrigin::remote},
      {"ambrel://localhost:8080/", CallerOrigin::remote},
      {"ambrel://localhost@example.net/", CallerOrigin::remote},
      {"ambrel://localhostx/", CallerOrigin::remote},
      {"ambrel:/localhost/", CallerOrigin::remote},
      {"xambrel://localhost/", CallerOrigin::remote},
      {"ambrel://localhos", CallerOrigin::remote},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caller_origin(c.address, page_origin), c.origin) << c.address;
  }
  EXPECT_EQ(caller_origin("ambrel://localhost/", ""), CallerOrigin::remote);
}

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
            [this](std::string_view name, const ArgumentPayload& args) {
              ++handler_calls;
              return commands(name, args);
            },
            std::make_unique<UrlOpener>(std::make_unique<FakeLauncher>()),
            shell::resolved_permissions(), AppMetadata{"Corvane Ambrel", "1.0.0", "id"}) {}

  nlohmann::json answer(std::string_view message, std::string_view from) {
    return nlohmann::json::parse(answer_page_message(message, from, page_origin, router, window));
  }

  hive::sim::SimulatedHive hive;
  CommandHandler commands = make_command_handler(hive);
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
TEST(MessageProtocol, TheHttpFormOfThePageOriginIsJudgedAlike) {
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

// A channel without replies of its own numbers each call; the reply carries the number back
// exactly as the page wrote it, and a message without a number is nobody's to answer.
TEST(MessageEnvelope, ReadsNumberedCallsAndAnswersWithTheSameNumber) {
  const struct {
    std::string_view text;
    bool read;
    std::string_view id;
    std::optional<std::string_view> message;
  } cases[] = {
      {R"({"id":1,"message":"{\"command\":\"get_platform\"}"})", true, "1",
       R"({"command":"get_platform"})"},
      {R"({"message":"x","id":42})", true, "42", "x"},
      {R"({"id":7})", true, "7", std::nullopt},
      {R"({"id":7,"message":{"command":"get_platform"}})", true, "7", std::nullopt},
      {R"({"id":"1","message":"x"})", false, "", std::nullopt},
      {R"({"message":"x"})", false, "", std::nullopt},
      {R"([1,"x"])", false, "", std::nullopt},
      {"not json", false, "", std::nullopt},
      {"", false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<bridge::Envelope> envelope = bridge::read_envelope(c.text);
    ASSERT_EQ(envelope.has_value(), c.read) << c.text;
    if (!envelope) continue;
    EXPECT_EQ(envelope->id, c.id) << c.text;
    EXPECT_EQ(envelope->message, c.message) << c.text;
  }
  EXPECT_EQ(bridge::envelope_reply("3", R"({"ok":true,"value":"windows"})"),
            R"({"id":3,"reply":"{\"ok\":true,\"value\":\"windows\"}"})");
  // A reply that is not UTF-8 still makes a JSON envelope.
  const auto reply = nlohmann::json::parse(bridge::envelope_reply("3",
                                                                  "a\xff"
                                                                  "b"),
                                           nullptr, false);
  ASSERT_FALSE(reply.is_discarded());
  EXPECT_EQ(reply["reply"], "a\uFFFDb");
}

}  // namespace
}  // namespace ambrel::desktop
