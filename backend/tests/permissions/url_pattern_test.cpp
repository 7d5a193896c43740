#include "web/url_pattern.hpp"

#include <gtest/gtest.h>

namespace ambrel::web {
namespace {

TEST(UrlPatternCompile, AcceptsHttpsHostWithAnyPath) {
  for (const auto& [text, host] :
       {std::pair{"https://corvane.com/*", "corvane.com"},
        std::pair{"https://appsource.microsoft.com/*", "appsource.microsoft.com"},
        std::pair{"https://xn--bcher-kva.de/*", "xn--bcher-kva.de"},
        std::pair{"https://a-1.b2.example/*", "a-1.b2.example"}}) {
    SCOPED_TRACE(text);
    const PatternCompileResult result = compile_url_pattern(text);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.host, host);
  }
}

// Every other syntax is refused rather than read loosely: a pattern never admits more than
// it plainly says.
TEST(UrlPatternCompile, RefusesEveryOtherSyntax) {
  for (const char* text : {
           "https://example.com/",        // one exact path
           "https://example.com",         // no path
           "https://example.com/a/*",     // a path prefix
           "https://example.com/**",      //
           "http://example.com/*",        // another scheme
           "HTTPS://example.com/*",       //
           "https://*.example.com/*",     // host wildcards
           "https://*/*",                 //
           "https://example.com:443/*",   // any port syntax
           "https://example.com:*/*",     //
           "https://user@example.com/*",  // credentials
           "https://Example.com/*",       // only canonical (lower-case) hosts
           "https://example.com./*",      // trailing dot
           "https://example..com/*",      // empty label
           "https://-example.com/*",      // hyphen at a label's edge
           "https://example-.com/*",      //
           "https://exa_mple.com/*",      //
           "https://bücher.de/*",         // non-ASCII: write the xn-- form
           "https://127.0.0.1/*",         // addresses
           "https://[::1]/*",             //
           "https://example.com/*?q",     // search and hash syntax
           "https://example.com/*#f",     //
           "https://example.com/(.*)",    // groups
           "https:///*",                  //
           "",                            //
           " https://example.com/*",      //
       }) {
    SCOPED_TRACE(text);
    const PatternCompileResult result = compile_url_pattern(text);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.empty());
  }
}

TEST(UrlPatternCompile, ProgramPatternsCompileAtBuildTime) {
  constexpr UrlPattern pattern = UrlPattern::from_literal("https://corvane.com/*");
  static_assert(pattern.host() == "corvane.com");
  static_assert(!compile_url_pattern("https://example.com/").ok());
}

}  // namespace
}  // namespace ambrel::web
