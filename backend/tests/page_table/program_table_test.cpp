// The program's own table against the page folder it was built from (AMBREL_PAGE_DIR).

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <openssl/evp.h>
#endif

#include "policy_directives.hpp"
#include "web/page_table.hpp"
#include "web/page_table_data.hpp"

namespace ambrel::web {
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

// The script hash of a page file as the policy names it, worked out here from the file itself
// and nothing of the program's: SHA-256 over its LF form, in base64.
std::string script_hash_of(const fs::path& file) {
  std::string text = read_file(file);
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  std::array<unsigned char, 32> digest{};
#ifdef _WIN32
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  EXPECT_GE(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
  std::vector<unsigned char> input(text.begin(), text.end());
  EXPECT_GE(BCryptHash(algorithm, nullptr, 0, input.data(), static_cast<ULONG>(input.size()),
                       digest.data(), static_cast<ULONG>(digest.size())),
            0);
  BCryptCloseAlgorithmProvider(algorithm, 0);
#else
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(size, digest.size());
#endif
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < digest.size(); i += 3) {
    const std::size_t left = digest.size() - i;
    const unsigned group = (unsigned{digest[i]} << 16) |
                           (left > 1 ? unsigned{digest[i + 1]} << 8 : 0) |
                           (left > 2 ? unsigned{digest[i + 2]} : 0);
    for (std::size_t j = 0; j < 4; ++j)
      base64 += j <= left ? alphabet[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return "'sha256-" + base64 + "'";
}

// The document's policy, as this build must send it: the four configured directives as they
// are written, and a script-src of 'self' and main.js's hash. Directive order is free.
TEST(ProgramPageTable, DocumentCarriesTheExpectedPolicy) {
  if (!lookup_page_file("/index.html")) GTEST_SKIP() << "the page folder has no index.html";
  const PageResponse response = serve_page_request("/");
  ASSERT_EQ(response.status, 200);
  ASSERT_EQ(response.headers.size(), 1u);
  EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
  const std::string main_js_hash = script_hash_of(fs::path(AMBREL_PAGE_DIR) / "main.js");
  ASSERT_EQ(main_js_hash.size(), 53u) << main_js_hash;
  policy_test::expect_policy(response.headers[0].second,
                             {{"default-src", "'self'"},
                              {"style-src", "'self' 'unsafe-inline'"},
                              {"font-src", "'self'"},
                              {"img-src", "'self' asset: https://asset.localhost"},
                              {"script-src", "'self' " + main_js_hash}});
}

}  // namespace
}  // namespace ambrel::web
