// The program's own table against the page folder it was built from (AMBREL_PAGE_DIR).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "config/app_settings.hpp"
#include "web/page_table.hpp"
#include "web/page_table_data.hpp"

namespace ambrel::shell {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> keys_on_disk() {
  std::set<std::string> keys;
  const fs::path root = AMBREL_PAGE_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      keys.insert("/" + entry.path().lexically_relative(root).generic_string());
  }
  return keys;
}

TEST(ProgramPageTable, HoldsEveryPageFileByteForByte) {
  std::set<std::string> keys;
  for (const StoredPageFile& file : generated_page_table().files) keys.emplace(file.key);
  EXPECT_EQ(keys, keys_on_disk());
  for (const std::string& key : keys) {
    EXPECT_EQ(lookup_page_file(key), read_file(fs::path(AMBREL_PAGE_DIR) / key.substr(1))) << key;
  }
}

TEST(ProgramPageTable, HasOneScriptHashPerScriptFile) {
  std::size_t scripts = 0;
  for (const std::string& key : keys_on_disk()) scripts += key.ends_with(".js");
  EXPECT_EQ(generated_page_table().global_hashes.size(), scripts);
}

// The document's policy: the configured directives unchanged and in order (none of them is a
// script-src), then one script-src holding 'self' and the script hashes (main.js's).
TEST(ProgramPageTable, DocumentCarriesTheExpectedPolicy) {
  if (!lookup_page_file("/index.html")) GTEST_SKIP() << "the page folder has no index.html";
  const PageResponse response = serve_page_request("/");
  ASSERT_EQ(response.status, 200);
  ASSERT_EQ(response.headers.size(), 1u);
  EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
  std::string expected;
  for (const std::string_view directive : settings::content_security_policy) {
    ASSERT_FALSE(directive.starts_with("script-src")) << directive;
    expected += std::string(directive) + "; ";
  }
  expected += "script-src 'self'";
  for (const HashSource& hash : page_hashes("/index.html"))
    expected += " " + std::string(hash.source);
  EXPECT_EQ(response.headers[0].second, expected);
  EXPECT_EQ(page_hashes("/index.html").size(), generated_page_table().global_hashes.size())
      << "the document should have no inline script";
}

}  // namespace
}  // namespace ambrel::shell
