/*
 * Reads the generated page table: a binary search finds a file's entry, its bytes are unpacked
 * according to the table's encoding, and hash lists are gathered for a key. The table is never
 * changed, so the returned pointer and the views inside the hashes stay valid.
 */
#include "web/page_table.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "web/page_table_data.hpp"

namespace ambrel::web {

const StoredPageFile* find_stored_page_file(std::string_view key) {
  const auto files = generated_page_table().files;
  const auto found = std::lower_bound(
      files.begin(), files.end(), key,
      [](const StoredPageFile& file, std::string_view wanted) { return file.key < wanted; });
  // lower_bound gives the first key not less than the wanted one, which may be another: "/inde"
  // can land on "/index.html".
  if (found == files.end() || found->key != key) return nullptr;
  return &*found;
}

Result<std::string> lookup_page_file(std::string_view key) {
  const StoredPageFile* file = find_stored_page_file(key);
  if (file == nullptr) {
    return fail("read a page file", "There is no page file " + std::string(key) + ".");
  }
  std::optional<std::string> bytes;
  if (generated_page_table().encoding == PageEncoding::brotli) {
    bytes = brotli_decode(file->data, file->original_size);
  } else if (file->data.size() == file->original_size) {
    bytes.emplace(file->data.begin(), file->data.end());
  }
  if (!bytes) {
    return fail("read a page file",
                "The page file " + std::string(key) + " is damaged and cannot be decompressed.");
  }
  return std::move(*bytes);
}

std::vector<HashSource> page_hashes(std::string_view key) {
  const PageTableData& table = generated_page_table();
  std::vector<HashSource> hashes(table.global_hashes.begin(), table.global_hashes.end());
  for (const DocumentHashes& document : table.documents) {
    if (document.key != key) continue;
    hashes.insert(hashes.end(), document.hashes.begin(), document.hashes.end());
    break;
  }
  return hashes;
}

}  // namespace ambrel::web
