#include "web/page_table.hpp"

#include <algorithm>

#include "web/page_table_data.hpp"

namespace ambrel::shell {

const StoredPageFile* find_stored_page_file(std::string_view key) {
  const auto files = generated_page_table().files;
  const auto found = std::lower_bound(
      files.begin(), files.end(), key,
      [](const StoredPageFile& file, std::string_view wanted) { return file.key < wanted; });
  if (found == files.end() || found->key != key) return nullptr;
  return &*found;
}

std::optional<std::string> lookup_page_file(std::string_view key) {
  const StoredPageFile* file = find_stored_page_file(key);
  if (file == nullptr) return std::nullopt;
  if (generated_page_table().encoding == PageEncoding::brotli) {
    return brotli_decode(file->data, file->original_size);
  }
  if (file->data.size() != file->original_size) return std::nullopt;
  return std::string(file->data.begin(), file->data.end());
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

}  // namespace ambrel::shell
