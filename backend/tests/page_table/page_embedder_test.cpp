// The build-time half: script hashes, inline scripts found by the HTML parser, compression.

#include "page_embedder.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "page_hashing.hpp"
#include "temp_folder.hpp"

namespace ambrel::tools {
namespace {

namespace fs = std::filesystem;

// Known SHA-256 digests (FIPS 180-4 examples), in base64.
TEST(ScriptHash, MatchesKnownDigests) {
  EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // A 32-byte digest is 44 base64 characters; with the 8 of 'sha256- and the closing quote that
  // makes 53.
  EXPECT_EQ(script_hash_source("abc").size(), 53u);
}

TEST(ScriptHash, CrLfAndLfGiveTheSameHash) {
  const std::string lf = "const a = 1;\nconst b = 2;\n";
  EXPECT_EQ(script_hash_source("const a = 1;\r\nconst b = 2;\r\n"), script_hash_source(lf));
  // Mixed line ends: each CR LF is turned on its own, whatever the other lines end with.
  EXPECT_EQ(script_hash_source("const a = 1;\r\nconst b = 2;\n"), script_hash_source(lf));
}

// Any change other than CR LF -> LF changes the hash.
TEST(ScriptHash, AnyOtherChangeGivesAnotherHash) {
  const std::string base = "const a = 1;\nconst b = 2;\n";
  // The byte-order mark stands in a literal of its own, because joined to the next one \xBF would
  // take the c of const as a further hex digit.
  const std::vector<std::string> changed{
      "const a = 1;\rconst b = 2;\n",    // lone CR is not a line end to normalise
      "const a = 1;\n\rconst b = 2;\n",  // LF CR is not CR LF
      "const a = 1;\nconst b = 2;",      // last line end removed
      "const a = 1;\nconst b = 2;\n\n",  // line end added
      "const a = 1; \nconst b = 2;\n",   // blank added
      "const a = 2;\nconst b = 2;\n",    // one character changed
      "\xEF\xBB\xBF"
      "const a = 1;\nconst b = 2;\n",  // byte-order mark added
  };
  for (const std::string& text : changed) {
    EXPECT_NE(script_hash_source(text), script_hash_source(base)) << testing::PrintToString(text);
  }
}

struct InlineCase {
  const char* name;
  std::string html;
  std::vector<std::string> scripts;
};

// Keeps the case itself out of the test names.
void PrintTo(const InlineCase& c, std::ostream* out) {
  *out << c.name;
}

class InlineScripts : public testing::TestWithParam<InlineCase> {};

TEST_P(InlineScripts, FindsEveryScriptWithContent) {
  EXPECT_EQ(inline_script_texts(GetParam().html), GetParam().scripts);
}

// A script counts by the text the parser gives it, so one with only a src yields nothing. The
// parser turns a lone CR into LF as well, while script_hash_source leaves it: "a()\r\nb()\rc()"
// becomes three lines parted by LF. Scripts in templates and SVG count, those in comments do not.
INSTANTIATE_TEST_SUITE_P(
    Documents, InlineScripts,
    testing::Values(
        InlineCase{"NoScript", "<!DOCTYPE html><p>hi</p>", {}},
        InlineCase{"SourceOnlyScriptGivesNothing",
                   "<script type=\"module\" src=\"main.js\"></script>",
                   {}},
        InlineCase{"InlineScriptsInDocumentOrder",
                   "<head><script>a()</script></head><body><script>b()</script></body>",
                   {"a()", "b()"}},
        InlineCase{
            "ParserNormalisesLineEnds", "<script>a()\r\nb()\rc()</script>", {"a()\nb()\nc()"}},
        InlineCase{"MarkupInsideScriptIsText",
                   "<script>if (a < b) x = '<p>';</script>",
                   {"if (a < b) x = '<p>';"}},
        InlineCase{"CommentedOutScriptIsNotAScript", "<!-- <script>a()</script> -->", {}},
        InlineCase{"ScriptInsideTemplateAndSvg",
                   "<template><script>t()</script></template><svg><script>s()</script></svg>",
                   {"t()", "s()"}},
        InlineCase{"ScriptTextOutsideHtmlStillFound",
                   "<script>late()</script><!DOCTYPE html>",
                   {"late()"}}),
    [](const testing::TestParamInfo<InlineCase>& test) { return test.param.name; });

// size must be at least the length of the decompressed text; with too little room the decoder does
// not report success.
std::string brotli_decompress(const std::string& stored, std::size_t size) {
  std::string out(size, '\0');
  // Goes in as the room in out and comes back as the number of bytes written, to which out is then
  // cut.
  std::size_t out_size = size;
  const auto result =
      BrotliDecoderDecompress(stored.size(), reinterpret_cast<const uint8_t*>(stored.data()),
                              &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // EXPECT and not ASSERT, which returns without a value and so cannot stand in a function
  // returning a string.
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(out_size);
  return out;
}

class EmbedFolder : public testing::Test {
 protected:
  // write creates no folders, so sub has to exist before "sub/b.js" is written.
  void SetUp() override { fs::create_directories(root_ / "sub"); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR LF and LF as given on every platform. The temporary stream is closed at
    // the end of the statement, so the file is complete when its path is returned.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
    return root_ / name;
  }
  // Must stay above root_, which is bound to its path: members are initialised in the order of
  // declaration.
  ambrel::test_support::TempFolder folder_{"ambrel-embed"};
  const fs::path& root_ = folder_.path();
};

TEST_F(EmbedFolder, KeysHashesAndStoredBytes) {
  const std::string script = "a();\r\nb();\r\n";
  const std::vector<fs::path> files{
      write("z.js", script), write("index.html", "<script>x()</script><script src=z.js></script>"),
      write("sub/b.js", "b();\n"), write("empty.css", "")};
  // The files are passed out of order, to show that the table sorts them by key.
  const auto result = embed_page_files(root_, files, true);
  ASSERT_TRUE(result.table) << result.error;
  const EmbeddedTable& table = *result.table;

  std::vector<std::string> keys;
  for (const auto& file : table.files) keys.push_back(file.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/empty.css", "/index.html", "/sub/b.js", "/z.js"}));
  // Script hashes in key order; the stored script keeps its CR LF.
  EXPECT_EQ(table.script_hashes, (std::vector<std::string>{script_hash_source("b();\n"),
                                                           script_hash_source("a();\nb();\n")}));
  // Entry 3 is /z.js. Its original size counts the bytes before compression, CR LF included: 12
  // here.
  EXPECT_EQ(brotli_decompress(table.files[3].stored, table.files[3].original_size), script);
  EXPECT_EQ(table.files[0].original_size, 0u);
  // Even an empty file is stored as a valid Brotli stream, since the helper expects the decoder to
  // succeed.
  EXPECT_EQ(brotli_decompress(table.files[0].stored, 0), "");
  // Only the script with text is hashed here; z.js, named by src, is in the table's list of script
  // hashes.
  EXPECT_EQ(table.files[1].inline_hashes, (std::vector<std::string>{script_hash_source("x()")}));
}

TEST_F(EmbedFolder, WithoutAPolicyInlineScriptsAreNotHashed) {
  const auto result = embed_page_files(root_, {write("index.html", "<script>x()</script>")}, false);
  ASSERT_TRUE(result.table);
  EXPECT_TRUE(result.table->files[0].inline_hashes.empty());
}

// A table for a build without a Brotli decoder: the same keys and hashes, the bytes as they
// are, and generated code that says so (the reader copies instead of decompressing).
TEST_F(EmbedFolder, UncompressedTableStoresTheBytesAsTheyAre) {
  const std::string script = "a();\r\nb();\r\n";
  const std::vector<fs::path> files{write("z.js", script), write("index.html", "<p>x</p>")};
  const auto compressed = embed_page_files(root_, files, true);
  const auto stored = embed_page_files(root_, files, true, false);
  ASSERT_TRUE(compressed.table && stored.table);
  EXPECT_FALSE(stored.table->compressed);
  EXPECT_EQ(stored.table->script_hashes, compressed.table->script_hashes);
  // Entry 1 is /z.js, because /index.html sorts before it.
  EXPECT_EQ(stored.table->files[1].stored, script);
  EXPECT_EQ(stored.table->files[1].original_size, script.size());
  EXPECT_NE(table_source(*stored.table).find("PageEncoding::identity"), std::string::npos);
  EXPECT_NE(table_source(*compressed.table).find("PageEncoding::brotli"), std::string::npos);
}

TEST_F(EmbedFolder, FailsWithAPlainMessage) {
  const fs::path outside = fs::temp_directory_path() / "ambrel-embed-outside.js";
  // The file exists, so its refusal is about the place and not about reading.
  std::ofstream(outside) << "x";
  struct Case {
    std::vector<fs::path> files;
    std::string message;
  };
  // sub/../a.js and a.js lead to the same key, so a duplicate is found even when the paths are
  // written differently.
  const std::vector<Case> cases{
      {{root_ / "missing.js"}, "Could not read the page file"},
      {{outside}, "is not inside"},
      {{write("a.js", "1"), root_ / "sub" / ".." / "a.js"}, "Page file listed twice: /a.js"},
  };
  for (const Case& c : cases) {
    const auto result = embed_page_files(root_, c.files, true);
    EXPECT_FALSE(result.table);
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
  fs::remove(outside);
}

}  // namespace
}  // namespace ambrel::tools
