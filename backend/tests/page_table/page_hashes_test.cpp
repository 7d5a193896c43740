// The hash lists of a generated table (fixtures/site). Runs in both builds.

#include <gtest/gtest.h>

#include "site_fixture.hpp"
#include "web/page_table.hpp"
#include "web/page_table_data.hpp"

namespace ambrel::web {
namespace {

std::vector<std::string_view> sources_of(const std::vector<HashSource>& hashes) {
  std::vector<std::string_view> sources;
  for (const HashSource& hash : hashes) {
    // The fixture site has script hashes only; a style hash in a list fails here.
    EXPECT_EQ(hash.kind, HashKind::script);
    sources.push_back(hash.source);
  }
  return sources;
}

TEST(PageHashes, GlobalListThenTheDocumentsOwn) {
  using site_fixture::inline_script_hash;
  using site_fixture::main_js_hash;
  struct Case {
    std::string_view key;
    std::vector<std::string_view> expected;
  };
  // The global list comes first for each key, even one that names no file. Only /index.html adds a
  // hash, that of its own inline script.
  const std::vector<Case> cases{
      {"/index.html", {main_js_hash, inline_script_hash}},
      {"/main.js", {main_js_hash}},
      {"/icons/dot.svg", {main_js_hash}},
      {"/nothing.html", {main_js_hash}},
      {"/INDEX.HTML", {main_js_hash}},  // keys compare exactly
  };
  for (const Case& c : cases) EXPECT_EQ(sources_of(page_hashes(c.key)), c.expected) << c.key;
}

TEST(PageHashes, EveryHashSourceHasThePolicyForm) {
  for (const HashSource& hash : page_hashes("/index.html")) {
    EXPECT_EQ(hash.source.size(), 53u);
    // 32 bytes leave two over after groups of three, so the base64 text ends in exactly one =.
    EXPECT_TRUE(hash.source.starts_with("'sha256-") && hash.source.ends_with("='")) << hash.source;
  }
}

TEST(StoredPageFiles, KeysAreSortedAndFoundExactly) {
  std::vector<std::string_view> keys;
  for (const StoredPageFile& file : generated_page_table().files) keys.push_back(file.key);
  // Sorted by bytes: /icons comes before /index because c is less than n.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"/icons/dot.svg", "/index.html", "/main.css",
                                                 "/main.js"}));
  for (std::string_view key : keys) EXPECT_NE(find_stored_page_file(key), nullptr) << key;
  // Near misses: / is not turned into /index.html at this level, and a missing slash, an added
  // blank, other letter case or a folder name finds nothing.
  for (std::string_view key : {"", "/", "index.html", "/index.html ", "/Main.js", "/icons"}) {
    EXPECT_EQ(find_stored_page_file(key), nullptr) << key;
  }
}

}  // namespace
}  // namespace ambrel::web
