#pragma once
// What the fixture page folder "fixtures/site" holds, worked out independently of our code
// (openssl dgst -sha256 -binary | base64 over the LF form of each script).

#include <string_view>

namespace ambrel::web::site_fixture {

// fixtures/site/main.js (saved with CR LF).
inline constexpr std::string_view main_js_hash =
    "'sha256-cuQHxHxdnrf8UEh1OLM8A+4l4hKcQAIQYjQ6a37vmRI='";
// The inline script of fixtures/site/index.html.
inline constexpr std::string_view inline_script_hash =
    "'sha256-toL0vab3KJmrye5KcRnMUAO2Dnk+l3pYV+BK5TaY1dk='";

inline constexpr std::string_view main_js =
    "// Fixture controller.\r\nconst out = document.getElementById(\"out\");\r\n"
    "out.dataset.module = \"ran\";\r\n";
inline constexpr std::string_view main_css = "body {\r\n  color: #222;\r\n}\r\n";

}  // namespace ambrel::web::site_fixture
