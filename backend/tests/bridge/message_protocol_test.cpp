// The bridge's message channel as texts: reading a page call, writing the reply, telling the
// page origin's documents from any other's, and the numbered envelope of a channel without
// replies of its own.
#include "bridge/message_protocol.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/message_envelope.hpp"

namespace ambrel::bridge {
namespace {

// Checks the texts that cross the bridge in both directions, mostly with tables of input and
// expected result. A page call is read into either a PageCall or a Rejected, and the handler's
// answer is written back as a JSON object with an "ok" flag. Where the channel cannot reply by
// itself, both texts travel as strings inside an envelope that carries the call's number. This
// helper reduces a read to its rejection message, so a text wrongly accepted shows up in a table
// as a plain mismatch. The tests share no state and can run in any order.
std::string rejection_of(const std::variant<PageCall, bridge::Rejected>& read) {
  const auto* rejected = std::get_if<bridge::Rejected>(&read);
  return rejected ? rejected->message : "<read as a call>";
}

TEST(MessageProtocol, MessagesThatAreNoPageCallAreRejected) {
  // Raw bytes must be written as whole numbers from 0 to 255, and the range has to be judged
  // before narrowing: -1 and 18446744073709551615 would both turn into 255 as a byte. 1e2 equals
  // 100 but is refused for its form, since the JSON parser reads an exponent as a floating-point
  // number.
  const struct {
    const char* name;
    // No value means that the message was not a text at all, which has its own rejection; an empty
    // text is a text and counts as malformed.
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
  // The check has to stop the test, because std::get throws when the variant holds the other
  // alternative.
  ASSERT_TRUE(std::holds_alternative<PageCall>(plain));
  EXPECT_EQ(std::get<PageCall>(plain).command, "set_copilot_blocked");
  EXPECT_EQ(std::get<nlohmann::json>(std::get<PageCall>(plain).args),
            (nlohmann::json{{"level", "deep"}}));

  // A call without "json" or "raw" gets an empty object as its arguments, not null, so a handler
  // can look up fields in the same way for every JSON call.
  auto bare = read_page_call(R"({"command":"get_platform"})");
  ASSERT_TRUE(std::holds_alternative<PageCall>(bare));
  EXPECT_EQ(std::get<nlohmann::json>(std::get<PageCall>(bare).args), nlohmann::json::object());

  // The values include both ends of the allowed range, 0 and 255, and the arguments arrive as
  // RawBytes instead of JSON.
  auto raw = read_page_call(R"({"command":"x","raw":[0,127,255]})");
  ASSERT_TRUE(std::holds_alternative<PageCall>(raw));
  EXPECT_EQ(std::get<bridge::RawBytes>(std::get<PageCall>(raw).args).bytes,
            (std::vector<std::uint8_t>{0, 127, 255}));
}

TEST(MessageProtocol, RepliesKeepTheValueAsWrittenAndAreAlwaysValidJson) {
  const std::string status =
      R"({"uiBlocked":true,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true})";
  // The value is already JSON and goes in as it stands, without quotes around it. Parsing and
  // dumping it again with nlohmann::json would sort the keys and put dataBlocked first, which this
  // comparison would catch.
  EXPECT_EQ(reply_text(bridge::Resolved{status}), R"({"ok":true,"value":)" + status + "}");
  // An error is plain text, so it is quoted and its own quotes are escaped.
  EXPECT_EQ(reply_text(bridge::Rejected{"Invalid block level: \"x\""}),
            R"({"ok":false,"error":"Invalid block level: \"x\""})");
}

// Error texts come from the handler and the shell, and may carry bytes from the page or the
// registry; whatever they hold, the reply is JSON the bridge script can parse, and valid text
// is passed on unchanged; each maximal part of a bad sequence becomes one U+FFFD.
TEST(MessageProtocol, ErrorTextsWithInvalidUtf8GiveValidReplies) {
  // These three bytes are U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  // The number of replacements follows from where a sequence stops being possible. C0 can never
  // start a character, so C0 AF gives two; ED cannot be followed by A0, so ED A0 80 gives three;
  // F4 cannot be followed by 90, so F4 90 80 80 gives four. A lone C3 at the end is a valid
  // beginning cut short and gives one.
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
    const std::string reply = reply_text(bridge::Rejected{c.text});
    // With exceptions turned off, a parse error comes back as a discarded value, so the test can
    // report the row and the reply that caused it.
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << c.name << ": " << reply;
    EXPECT_EQ(parsed["ok"], false) << c.name;
    // The error is compared after decoding, so the test does not depend on how the reply escapes
    // control bytes or other characters.
    EXPECT_EQ(parsed["error"].get<std::string>(), c.error) << c.name;
  }
}

// The page origin as the GTK backend serves it; the "http" form is judged alike (see the
// shell's page channel tests).
TEST(MessageProtocol, OnlyDocumentsOfThePageOriginAreItsOwn) {
  const struct {
    std::string_view address;
    bool own;
  } cases[] = {
      {"ambrel://localhost/index.html", true},
      {"ambrel://localhost/", true},
      {"ambrel://localhost", true},
      {"ambrel://localhost?x=1", true},
      {"ambrel://localhost#top", true},
      {"AMBREL://LocalHost/index.html", true},
      {"", false},
      {"about:blank", false},
      {"file:///tmp/drop.html", false},
      {"http://localhost/index.html", false},
      {"https://appsource.microsoft.com/", false},
      {"ambrel://localhost.example.net/", false},
      {"ambrel://localhost:8080/", false},
      {"ambrel://localhost@example.net/", false},
      {"ambrel://localhostx/", false},
      {"ambrel:/localhost/", false},
      {"xambrel://localhost/", false},
      {"ambrel://localhos", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_page_origin_document(c.address, "ambrel://localhost"), c.own) << c.address;
  }
  // Every text begins with the empty text, so an empty origin needs its own answer: no document
  // belongs to it.
  EXPECT_FALSE(is_page_origin_document("ambrel://localhost/", ""));
}

// A channel without replies of its own numbers each call; the reply carries the number back
// exactly as the page wrote it, and a message without a number is nobody's to answer.
TEST(MessageEnvelope, ReadsNumberedCallsAndAnswersWithTheSameNumber) {
  // The number alone decides whether an envelope is read; "1" in quotes is not a number. If the
  // number is there but the message is missing or is not a string, the envelope is still read with
  // an empty message, so the call can be answered under its number.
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
    const std::optional<Envelope> envelope = read_envelope(c.text);
    // Stops the test on a mismatch, since the lines below look into the envelope.
    ASSERT_EQ(envelope.has_value(), c.read) << c.text;
    if (!envelope) continue;
    EXPECT_EQ(envelope->id, c.id) << c.text;
    EXPECT_EQ(envelope->message, c.message) << c.text;
  }
  // The number goes back as a bare JSON number, while the reply is embedded as a string with its
  // quotes escaped, so the page has to parse twice: first the envelope, then the reply inside it.
  EXPECT_EQ(envelope_reply("3", R"({"ok":true,"value":"windows"})"),
            R"({"id":3,"reply":"{\"ok\":true,\"value\":\"windows\"}"})");
  // A reply that is not UTF-8 still makes a JSON envelope.
  const auto reply = nlohmann::json::parse(envelope_reply("3",
                                                          "a\xff"
                                                          "b"),
                                           nullptr, false);
  // The input above is split into two literals because a hexadecimal escape takes every hex digit
  // that follows, and the letter b is one. The single bad byte must come back as one U+FFFD with
  // the letters on both sides kept.
  ASSERT_FALSE(reply.is_discarded());
  EXPECT_EQ(reply["reply"], "a\uFFFDb");
}

}  // namespace
}  // namespace ambrel::bridge
