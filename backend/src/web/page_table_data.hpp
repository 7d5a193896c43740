#pragma once
// The shape of a generated page-file table. The page embedder writes one translation unit that
// defines `generated_page_table()`; a program links exactly one such table library.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "web/page_table.hpp"

namespace ambrel::web {

// How a table stores its files: Brotli-compressed, or as they are, for a build that has no
// Brotli decoder (the Windows cross build).
enum class PageEncoding { brotli, identity };

struct StoredPageFile {
  std::string_view key;                 // "/" and the path relative to the page folder
  std::span<const unsigned char> data;  // the content in the table's encoding
  std::size_t original_size;            // size after decompression
};

struct DocumentHashes {
  std::string_view key;  // an HTML key
  std::span<const HashSource> hashes;
};

struct PageTableData {
  std::span<const StoredPageFile> files;      // sorted by key
  std::span<const HashSource> global_hashes;  // script hashes of every script file
  std::span<const DocumentHashes> documents;  // inline-script hashes of every HTML file
  PageEncoding encoding = PageEncoding::brotli;
};

// Defined by the generated code; the data is immutable and lives for the whole process.
[[nodiscard]] const PageTableData& generated_page_table();

// The `original_size` bytes that the Brotli stream `data` decompresses to, or nullopt when the
// stream is damaged, decompresses to another size, or this build has no Brotli decoder.
[[nodiscard]] std::optional<std::string> brotli_decode(std::span<const unsigned char> data,
                                                       std::size_t original_size);

// The stored entry of `key`, or nullptr. Keys are compared exactly.
[[nodiscard]] const StoredPageFile* find_stored_page_file(std::string_view key);

}  // namespace ambrel::web
