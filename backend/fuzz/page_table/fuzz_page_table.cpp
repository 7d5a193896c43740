// libFuzzer over the page origin's request handling and the policy header builder. Checks
// what must hold for any input: a known status, the policy header on every HTML answer and
// nowhere else, and no directive named twice.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "web/content_security_policy.hpp"
#include "web/page_table.hpp"

namespace {

using namespace ambrel::web;

void check_request(std::string_view path) {
  const PageResponse response = serve_page_request(path);
  if (response.status != 200 && response.status != 404) std::abort();
  const bool html = response.content_type == "text/html";
  if (response.headers.size() != (html ? 1u : 0u)) std::abort();
}

void check_policy(std::string_view text) {
  // Split the input into configured items at '\n'; a '*' in an item marks a script hash.
  std::vector<std::string_view> configured;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    configured.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const std::vector<HashSource> hashes{
      {HashKind::script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"},
      {HashKind::style, "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"}};
  const std::string header = build_content_security_policy(configured, hashes);
  std::set<std::string> names;
  start = 0;
  while (start < header.size()) {
    const std::size_t end = std::min(header.find("; ", start), header.size());
    std::string name = header.substr(start, std::min(header.find(' ', start), end) - start);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!names.insert(name).second) std::abort();
    start = end + 2;
  }
  if (names.count("script-src") != 1 || names.count("style-src") != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_request(input);
  check_policy(input);
  return 0;
}
