// Answers of the page origin over the fixture table (fixtures/site).

#include <gtest/gtest.h>

#include <algorithm>

#include "policy_directives.hpp"
#include "site_fixture.hpp"
#include "web/page_table.hpp"

namespace ambrel::web {
namespace {

// The name is compared exactly, letter case included, and the first match wins.
std::optional<std::string> header_of(const PageResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The sources of every directive called `name` in `policy`, one entry per occurrence.
std::vector<std::string> directives_named(const std::string& policy, std::string_view name) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < policy.size()) {
    // The last directive has no separator after it; min then turns npos into the end of the text.
    const std::size_t end = std::min(policy.find("; ", start), policy.size());
    const std::string directive = policy.substr(start, end - start);
    // The space after the name keeps script-src from matching script-src-elem; a directive without
    // sources is therefore not found.
    if (directive.starts_with(std::string(name) + " "))
      found.push_back(directive.substr(name.size() + 1));
    start = end + 2;
  }
  return found;
}

// path is the request, key the table entry whose bytes it must give.
struct ServeCase {
  const char* path;
  const char* key;
  const char* content_type;
};

// Keeps the case itself out of the test names.
void PrintTo(const ServeCase& c, std::ostream* out) {
  *out << c.path;
}

class ServeRequest : public testing::TestWithParam<ServeCase> {};

TEST_P(ServeRequest, AnswersTheNamedFile) {
  const ServeCase& c = GetParam();
  const PageResponse response = serve_page_request(c.path);
  ASSERT_EQ(response.status, 200) << c.path;
  EXPECT_EQ(response.reason, "OK");
  EXPECT_EQ(response.content_type, c.content_type);
  // Read through the table's own look-up, so this checks the choice of file; the bytes of main.js
  // and main.css are checked in LookupPageFile below.
  EXPECT_EQ(response.body, lookup_page_file(c.key).value());
  // Only documents carry a policy; the count below shows that no other header is sent either.
  const bool is_html = std::string_view(c.content_type) == "text/html";
  EXPECT_EQ(header_of(response, "Content-Security-Policy").has_value(), is_html) << c.path;
  EXPECT_EQ(response.headers.size(), is_html ? 1u : 0u);
}

// An empty path and / both give /index.html. Everything from the first ? or # is cut off, so
// "/main.js?v=1#a?b" leaves /main.js, and %2E is decoded to a dot before the look-up.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServeRequest,
    testing::Values(ServeCase{"", "/index.html", "text/html"},
                    ServeCase{"/", "/index.html", "text/html"},
                    ServeCase{"/?x=1", "/index.html", "text/html"},
                    ServeCase{"#top", "/index.html", "text/html"},
                    ServeCase{"/index.html", "/index.html", "text/html"},
                    ServeCase{"/index.html#top", "/index.html", "text/html"},
                    ServeCase{"/main.js", "/main.js", "text/javascript"},
                    ServeCase{"/main.js?v=1#a?b", "/main.js", "text/javascript"},
                    ServeCase{"/main.css", "/main.css", "text/css"},
                    ServeCase{"/main.css?v=2", "/main.css", "text/css"},
                    ServeCase{"/main%2Ecss", "/main.css", "text/css"},
                    ServeCase{"/icons/dot.svg", "/icons/dot.svg", "image/svg+xml"}));

// A plain TEST beside the parameterised ones: those run as Paths/ServeRequest, so the suite names
// do not clash.
TEST(ServeRequest, PathsNamingNoFileGetNotFound) {
  // An empty path stands for the index, but main.js without its slash is not completed. Trailing
  // and doubled slashes are not tidied away, and a % without two digits after it finds no file.
  for (const char* path : {"/missing.html", "/INDEX.HTML", "/main.js/", "//main.js", "/icons",
                           "/icons/", "main.js", "/../src/main.js", "/main.css%", "/main%2"}) {
    const PageResponse response = serve_page_request(path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.reason, "Not Found");
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_EQ(response.body, "Not Found\n");
    EXPECT_TRUE(response.headers.empty());
  }
}

// The whole header, directive by directive: the configured four as written, and one
// script-src of 'self', main.js's hash and the document's inline script's hash.
TEST(ServeRequest, DocumentPolicyHasOneScriptSrcWithSelfThenTheHashes) {
  // value() throws when the header is absent, which fails the test.
  const auto policy = header_of(serve_page_request("/"), "Content-Security-Policy").value();
  EXPECT_EQ(directives_named(policy, "script-src").size(), 1u) << policy;
  policy_test::expect_policy(
      policy, {{"default-src", "'self'"},
               {"style-src", "'self' 'unsafe-inline'"},
               {"font-src", "'self'"},
               {"img-src", "'self' asset: https://asset.localhost"},
               {"script-src", "'self' " + std::string(site_fixture::main_js_hash) + " " +
                                  std::string(site_fixture::inline_script_hash)}});
}

TEST(LookupPageFile, GivesTheStoredBytesWithTheirLineEnds) {
  EXPECT_EQ(lookup_page_file("/main.js"), std::string(site_fixture::main_js));
  EXPECT_EQ(lookup_page_file("/main.css"), std::string(site_fixture::main_css));
  // The look-up takes the key as it is: turning / into the index and cutting off the query is done
  // by serve_page_request.
  EXPECT_EQ(lookup_page_file("/").error().text, "There is no page file /.");
  EXPECT_EQ(lookup_page_file("/main.js?v=1").error().text, "There is no page file /main.js?v=1.");
}

}  // namespace
}  // namespace ambrel::web
