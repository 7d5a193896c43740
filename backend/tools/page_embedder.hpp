#pragma once
// The page-embedding step: page files in, the C++ source of a page-file table out.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::tools {

struct EmbeddedFile {
  std::string key;     // "/" and the path relative to the page folder
  std::string stored;  // the content as the table stores it (Brotli-compressed or as it is)
  std::size_t original_size = 0;
  bool is_html = false;
  std::vector<std::string> inline_hashes;  // HTML only, in document order
  std::optional<std::string> script_hash;  // ".js" files only
};

struct EmbeddedTable {
  bool compressed = true;                  // every file Brotli-compressed, or none
  std::vector<EmbeddedFile> files;         // sorted by key
  std::vector<std::string> script_hashes;  // one per script file, in key order
};

struct EmbedResult {
  std::optional<EmbeddedTable> table;
  std::string error;  // set when table is empty
};

// Reads, hashes and (with `compress`) compresses every file of `files` (each inside `root`).
// A table for a program without a Brotli decoder stores its files as they are. With
// `policy_configured` false the documents' inline scripts are not hashed. Fails with a plain
// text when a file cannot be read, lies outside `root`, or two files give the same key.
[[nodiscard]] EmbedResult embed_page_files(const std::filesystem::path& root,
                                           const std::vector<std::filesystem::path>& files,
                                           bool policy_configured, bool compress = true);

// The Brotli form of `bytes` at the best quality with a 22-bit window, or nullopt on failure.
[[nodiscard]] std::optional<std::string> brotli_compress(const std::string& bytes);

// The C++ translation unit that defines `ambrel::web::generated_page_table()` for `table`.
[[nodiscard]] std::string table_source(const EmbeddedTable& table);

}  // namespace ambrel::tools
