/*
 * Tests which addresses an address scope admits and what a refusal says. Cases from JSON files go
 * through expect_case, which builds a scope from the case's own pattern and checks the decision,
 * the normalised address and the message. The ProgramUrlScope tests use the scope the program
 * grants to its main window, and the RefusalText tests call the message function directly.
 */
#include "web/url_scope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/app_settings.hpp"
#include "text/escape.hpp"
#include "url_case_file.hpp"
#include "web/permissions.hpp"
#include "web/web_host.hpp"

namespace ambrel::web {
namespace {

using testing::UrlCase;

// Parses the address again outside the scope, so that a failing case tells an address that could
// not be parsed from one that was parsed but matched no pattern.
std::string why_refused(std::string_view input) {
  const Result<WebUrl> parsed = parse_web_url(input);
  if (!parsed) return parsed.error().text;
  return "parsed as " + serialize_web_url(*parsed) + " and did not match";
}

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // char may be signed; without the cast, a UTF-8 byte such as 0xC3 would be negative and count
    // as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Checks one case against a scope that allows its pattern alone. A pattern that does not
// compile admits nothing.
void expect_case(const UrlCase& c) {
  SCOPED_TRACE("pattern " + c.pattern + ", input \"" + text::escape_for_display(c.input) + "\"" +
               (c.note.empty() ? "" : " (" + c.note + ")"));
  const PatternCompileResult compiled = compile_url_pattern(c.pattern);
  const UrlPattern pattern(compiled);
  const UrlScope scope(std::span(&pattern, compiled.ok() ? 1 : 0), {});
  const UrlDecision decision = scope.check(c.input);
  const auto* allowed = std::get_if<UrlAllowed>(&decision);

  // Without IDNA support an international host is refused, never guessed at.
  const bool expect_admitted = c.match && !(c.needs_idna && !international_hosts_supported());
  // With fail_closed_ok a refusal passes at once, without a look at its message. An admission gets
  // no such leave and goes on to the checks below.
  if (allowed == nullptr && c.fail_closed_ok) return;
  if (allowed == nullptr) {
    EXPECT_FALSE(expect_admitted) << "refused: " << why_refused(c.input);
    const std::string& message = std::get<UrlRefused>(decision).message;
    EXPECT_TRUE(message.starts_with("Opening the address \"")) << message;
    EXPECT_FALSE(has_control_character(message)) << text::escape_for_display(message);
    return;
  }
  EXPECT_TRUE(expect_admitted) << "admitted as " << allowed->normalized;
  // Not every case states the normalised address; those that leave it out are still held to the
  // checks that follow.
  if (c.normalized) {
    EXPECT_EQ(allowed->normalized, *c.normalized);
  }
  EXPECT_FALSE(has_control_character(allowed->normalized));
  // What we hand over reads back as itself.
  const UrlDecision again = scope.check(allowed->normalized);
  ASSERT_TRUE(std::holds_alternative<UrlAllowed>(again));
  EXPECT_EQ(std::get<UrlAllowed>(again).normalized, allowed->normalized);
}

// An unreadable file is recorded as a failure and gives an empty list, so the caller's loop does
// nothing and the test still fails.
std::vector<UrlCase> load_or_fail(const std::string& path) {
  auto loaded = testing::load_url_cases(path);
  if (auto* error = std::get_if<std::string>(&loaded)) {
    ADD_FAILURE() << *error;
    return {};
  }
  // Moving the variant makes std::get yield an rvalue, so the cases are moved out rather than
  // copied.
  return std::get<std::vector<UrlCase>>(std::move(loaded));
}

const std::string data_dir = AMBREL_PERMISSIONS_DATA_DIR;

TEST(UrlScopeCases, HostileAddresses) {
  const auto cases = load_or_fail(data_dir + "/hostile_addresses.json");
  // A lower bound, so that a file cut short or emptied cannot pass by having nothing to check.
  EXPECT_GE(cases.size(), 50u);
  for (const UrlCase& c : cases) expect_case(c);
}

TEST(UrlScopeCases, ProgramHosts) {
  for (const UrlCase& c : load_or_fail(data_dir + "/program_scope.json")) expect_case(c);
}

// The Web Platform Tests cases of our pattern form. Patterns in the file that are not of the
// form https://HOST/* are listed here: we refuse to compile them, so they admit nothing,
// which is right for each of their cases (all expect no match).
TEST(UrlScopeCases, WebPlatformTests) {
  const std::set<std::string> patterns_we_refuse{"https://example.com/"};
  const auto cases = load_or_fail(data_dir + "/url-pattern-wpt.json");
  ASSERT_FALSE(cases.empty());
  // Counts the cases whose pattern compiles. Without the bound at the end, the test could pass on
  // refused patterns alone and match nothing.
  std::size_t run = 0;
  for (const UrlCase& c : cases) {
    if (compile_url_pattern(c.pattern).ok()) {
      ++run;
    } else {
      EXPECT_TRUE(patterns_we_refuse.contains(c.pattern)) << "unexpected pattern " << c.pattern;
      EXPECT_FALSE(c.match) << c.pattern << " against " << c.input;
    }
    expect_case(c);
  }
  EXPECT_GE(run, 5u);
}

// Further corpora: every file named in AMBREL_URL_CASES (colon-separated JSON lists).
TEST(UrlScopeCases, FilesFromTheEnvironment) {
  const auto files = testing::extra_case_files();
  if (files.empty()) GTEST_SKIP() << "AMBREL_URL_CASES is not set";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (const UrlCase& c : load_or_fail(file)) expect_case(c);
  }
}

// The reference outlives the decision it was taken from: Admitted holds a pointer to the scope, so
// the scope itself must live outside the decision.
const UrlScope& program_scope() {
  const auto decision = check_permission(resolved_permissions(), ShellOperation::opener_open_url,
                                         "main", CallerOrigin::local);
  return *std::get<Admitted>(decision).scope;
}

TEST(ProgramUrlScope, OpensTheStoreAddressAsItIs) {
  const UrlDecision decision = program_scope().check(config::settings::appstore_url);
  ASSERT_TRUE(std::holds_alternative<UrlAllowed>(decision));
  EXPECT_EQ(std::get<UrlAllowed>(decision).normalized, config::settings::appstore_url);
}

TEST(ProgramUrlScope, RefusalQuotesTheAddress) {
  // The host is a configured one; the scheme http instead of https is what rules the address out.
  const UrlDecision decision = program_scope().check("http://corvane.com/");
  ASSERT_TRUE(std::holds_alternative<UrlRefused>(decision));
  EXPECT_EQ(std::get<UrlRefused>(decision).message,
            "Opening the address \"http://corvane.com/\" is not allowed.");
}

// Bytes that JSON cannot carry: text that is not UTF-8 is refused, and quoted escaped.
TEST(ProgramUrlScope, RefusesAddressesThatAreNotUtf8) {
  using namespace std::string_view_literals;
  for (const std::string_view address :
       {"https://corvane.com/\xff"sv, "https://corvane.com\xc0\xae/"sv,
        "https://corvane.com/\xed\xa0\x80"sv, "https://corvane.com/\xe2\x82"sv,
        "https://corvane.com\0.evil.com/"sv}) {
    SCOPED_TRACE(text::escape_for_display(address));
    const UrlDecision decision = program_scope().check(address);
    ASSERT_TRUE(std::holds_alternative<UrlRefused>(decision));
    EXPECT_FALSE(has_control_character(std::get<UrlRefused>(decision).message));
  }
}

// Quotes and backslashes are escaped so that an address cannot appear to close the quotation. E2
// 80 AE is U+202E, which reverses the display direction and would show "gpj.exe" as "exe.jpg".
// Ordinary non-ASCII letters stay readable, and a byte that is not UTF-8 is written as its hex
// value.
TEST(RefusalText, EscapesWhatCouldMisleadAReader) {
  const struct {
    std::string_view address;
    std::string_view quoted;
  } cases[] = {
      {"a\nb\tc\x7f", "a\\x0Ab\\x09c\\x7F"},
      {"say \"hi\" \\", "say \\\"hi\\\" \\\\"},
      {"https://corvane.com/\xe2\x80\xae"
       "gpj.exe",
       "https://corvane.com/\\u{202E}gpj.exe"},
      {"\xc2\x85x", "\\u{85}x"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff", "bad\\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_refusal_text(c.address),
              "Opening the address \"" + std::string(c.quoted) + "\" is not allowed.");
  }
}

TEST(RefusalText, CutsVeryLongAddresses) {
  // The address has 17 + 100000 characters and the message must stay below 1100, with the dots
  // that mark the cut inside the closing quote.
  const std::string address = "https://evil.com/" + std::string(100000, 'a');
  const std::string message = url_refusal_text(address);
  EXPECT_LT(message.size(), 1100u);
  EXPECT_NE(message.find("aaa...\" is not allowed."), std::string::npos);
}

}  // namespace
}  // namespace ambrel::web
