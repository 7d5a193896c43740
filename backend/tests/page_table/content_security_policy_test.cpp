// The policy header on its own: configured directives extended with hashes.

#include "web/content_security_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace ambrel::web {
namespace {

// Each repeats its own letter, so an expected header shows which hash went where. The single
// quotes are part of the source.
constexpr std::string_view script_a = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
constexpr std::string_view script_b = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";
constexpr std::string_view style_c = "'sha256-CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC='";

// It has no script-src, so a script hash has to bring one; style-src is there to be extended in
// place.
constexpr std::array<std::string_view, 4> program_policy{
    "default-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self'",
    "img-src 'self' asset: https://asset.localhost",
};
// The same four directives as one header: joined with "; " and no separator at the end.
constexpr std::string_view program_policy_text =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "img-src 'self' asset: https://asset.localhost";

// The configured items are views, so their texts must outlive the tests, as literals and the
// constants above do. The expected header is an owned string because many cases join it from
// parts.
struct PolicyCase {
  const char* name;
  std::vector<std::string_view> configured;
  std::vector<HashSource> hashes;
  std::string expected;
};

// Keeps the case itself out of the test names.
void PrintTo(const PolicyCase& c, std::ostream* out) {
  *out << c.name;
}

class PolicyHeader : public testing::TestWithParam<PolicyCase> {};

TEST_P(PolicyHeader, BuildsTheExpectedHeader) {
  const PolicyCase& c = GetParam();
  // Compared as one text, so order, letter case and spacing count too.
  EXPECT_EQ(build_content_security_policy(c.configured, c.hashes), c.expected);
}

const std::vector<std::string_view> program(program_policy.begin(), program_policy.end());
const std::string program_text(program_policy_text);

// An existing directive is extended at its place and keeps its spelling; a missing one goes at the
// end with 'self' first. 'self' is added only when absent in any letter case, so 'SELF' gets no
// second one. A repeated directive is dropped. Items are split at semicolons, empty pieces vanish
// and runs of blanks or tabs shrink to one space: " default-src  'self' ;;font-src\t'self';  "
// gives just two directives.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyHeader,
    testing::Values(
        PolicyCase{"NoHashesLeavesThePolicyUnchanged", program, {}, program_text},
        PolicyCase{"ScriptHashAddsScriptSrcWithSelfFirst",
                   program,
                   {{HashKind::script, script_a}},
                   program_text + "; script-src 'self' " + std::string(script_a)},
        PolicyCase{"ScriptHashesKeepListOrder",
                   program,
                   {{HashKind::script, script_b}, {HashKind::script, script_a}},
                   program_text + "; script-src 'self' " + std::string(script_b) + " " +
                       std::string(script_a)},
        PolicyCase{
            "ExistingScriptSrcWithSelfIsExtendedNotRepeated",
            {"default-src 'none'", "script-src 'self' https://cdn.example"},
            {{HashKind::script, script_a}},
            "default-src 'none'; script-src 'self' https://cdn.example " + std::string(script_a)},
        PolicyCase{"ExistingScriptSrcWithoutSelfGetsSelf",
                   {"script-src https://cdn.example"},
                   {{HashKind::script, script_a}},
                   "script-src https://cdn.example 'self' " + std::string(script_a)},
        PolicyCase{"DirectiveNamesAndSelfCompareIgnoringCase",
                   {"Script-SRC 'SELF'"},
                   {{HashKind::script, script_a}},
                   "Script-SRC 'SELF' " + std::string(script_a)},
        PolicyCase{"StyleHashExtendsStyleSrcOnly",
                   program,
                   {{HashKind::style, style_c}},
                   "default-src 'self'; style-src 'self' 'unsafe-inline' " + std::string(style_c) +
                       "; font-src 'self'; img-src 'self' asset: https://asset.localhost"},
        PolicyCase{"MissingStyleSrcIsAddedWithSelf",
                   {"default-src 'self'"},
                   {{HashKind::script, script_a}, {HashKind::style, style_c}},
                   "default-src 'self'; script-src 'self' " + std::string(script_a) +
                       "; style-src 'self' " + std::string(style_c)},
        PolicyCase{"RepeatedDirectiveKeepsTheFirstAsBrowsersDo",
                   {"script-src 'self'", "SCRIPT-SRC https://evil.example"},
                   {{HashKind::script, script_a}},
                   "script-src 'self' " + std::string(script_a)},
        PolicyCase{"ItemsHoldingSeveralDirectivesAreSplit",
                   {" default-src  'self' ;;font-src\t'self';  "},
                   {},
                   "default-src 'self'; font-src 'self'"},
        PolicyCase{"AHashAlreadyListedIsNotRepeated",
                   {},
                   {{HashKind::script, script_a}, {HashKind::script, script_a}},
                   "script-src 'self' " + std::string(script_a)},
        PolicyCase{"EmptyPolicyAndNoHashesGiveAnEmptyHeader", {}, {}, ""}),
    [](const testing::TestParamInfo<PolicyCase>& test) { return test.param.name; });

// Whatever the hashes, no directive name appears twice.
TEST(PolicyHeaderDirectives, NeverNamesADirectiveTwice) {
  // The third item repeats the first in other letter case, so the builder has to match names
  // ignoring case and drop it.
  const std::vector<std::string_view> configured{"script-src a", "style-src b", "Script-Src c"};
  const std::vector<HashSource> hashes{{HashKind::script, script_a}, {HashKind::style, style_c}};
  const std::string header = build_content_security_policy(configured, hashes);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < header.size()) {
    // For the last directive find gives npos, which min cuts down to the header's length.
    const auto end = std::min(header.find("; ", start), header.size());
    std::string name = header.substr(start, header.find(' ', start) - start);
    // Lower case makes Script-Src and script-src count as one name. The cast to unsigned char is
    // needed because tolower is undefined for most negative values.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    names.push_back(name);
    // Skips the two characters of "; "; after the last directive start lies past the end and the
    // loop stops.
    start = end + 2;
  }
  // adjacent_find sees only neighbours, so equal names must be brought together first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << header;
  // These are script-src and style-src; without this count an empty header would pass the check
  // above.
  EXPECT_EQ(names.size(), 2u) << header;
}

}  // namespace
}  // namespace ambrel::web
