/*
 * Tests the address parser by comparing its serialised results with those listed in a JSON file,
 * then looks at the separate parts of one address and at the UTF-8 check. Each address that parses
 * is also serialised and parsed again, and must give equal parts.
 */
#include "web/web_url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "text/escape.hpp"
#include "text/utf8.hpp"
#include "web/web_host.hpp"

namespace ambrel::web {
namespace {

// data/web_url.json: each address with the serialisation a browser gives it ("href"), or
// "failure": true. "idna": true marks international hosts, refused by builds without IDNA.
TEST(WebUrl, ParsesAndSerialisesLikeABrowser) {
  std::ifstream in(std::string(AMBREL_PERMISSIONS_DATA_DIR) + "/web_url.json", std::ios::binary);
  ASSERT_TRUE(in);
  const auto cases = nlohmann::json::parse(in);
  ASSERT_GE(cases.size(), 60u);
  for (const auto& c : cases) {
    const std::string input = c.at("input").get<std::string>();
    // Built by appending: GCC 12's "literal + string" here draws a false -Wrestrict.
    std::string trace = text::escape_for_display(input);
    trace.insert(trace.begin(), '"');
    trace.append("\" ").append(c.value("note", std::string{}));
    SCOPED_TRACE(trace);
    // An international host counts as a failure only in builds that cannot map it; elsewhere its
    // "href" is compared like any other.
    const bool expect_failure =
        c.value("failure", false) || (c.value("idna", false) && !international_hosts_supported());
    const Result<WebUrl> parsed = parse_web_url(input);
    if (expect_failure) {
      // The message, and with it *parsed, is evaluated only when the assertion fails, which is
      // when there is a value to print.
      EXPECT_FALSE(parsed.has_value()) << "parsed as " << serialize_web_url(*parsed);
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    const std::string href = serialize_web_url(*parsed);
    EXPECT_EQ(href, c.at("href").get<std::string>());
    const Result<WebUrl> reread = parse_web_url(href);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(*reread, *parsed);
  }
}

TEST(WebUrl, SeparatesTheParts) {
  // %65 stays as written instead of becoming "e". The last @ ends the credentials, so the one in
  // the password is encoded as %40. "/a/../b" shrinks to the single segment "b", and port 8443 is
  // kept because it is not the default for https.
  const Result<WebUrl> parsed = parse_web_url("HTTPS://us%65r:p@ss@Example.COM:8443/a/../b?q=1#f");
  ASSERT_TRUE(parsed.has_value());
  const WebUrl* url = &*parsed;
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, std::vector<std::string>{"b"});
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "f");
}

TEST(WebUrl, Utf8Validation) {
  using namespace std::string_view_literals;
  // The last text is U+10FFFF, the highest code point there is.
  for (const auto text : {""sv, "abc"sv, "\xc3\xa9"sv, "\xe2\x82\xac"sv, "\xf0\x9f\x98\x80"sv,
                          "\xf4\x8f\xbf\xbf"sv}) {
    EXPECT_TRUE(text::is_valid_utf8(text)) << text::escape_for_display(text);
  }
  // F4 90 80 80 would be the code point just above U+10FFFF. C0 AF and E0 80 AF are overlong forms
  // of "/", ED A0 80 is a surrogate, and in E2 28 A1 the second byte is no continuation byte.
  for (const auto text : {"\x80"sv, "\xc3"sv, "\xc0\xaf"sv, "\xe0\x80\xaf"sv, "\xed\xa0\x80"sv,
                          "\xf4\x90\x80\x80"sv, "\xf8\x88\x80\x80\x80"sv, "\xe2\x28\xa1"sv}) {
    EXPECT_FALSE(text::is_valid_utf8(text)) << text::escape_for_display(text);
  }
}

}  // namespace
}  // namespace ambrel::web
