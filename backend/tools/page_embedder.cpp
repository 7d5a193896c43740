/*
 * Builds the page table in memory from a list of files. For each file the key comes from its path
 * below the root, the bytes are read once, and both the stored form and the hashes are made from
 * those same bytes, so hashes describe the original text even when the table holds Brotli data.
 * The entries are then sorted, checked for equal keys and scanned for script hashes. The first
 * failure ends the run with a message and no table.
 */
#include "page_embedder.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "page_hashing.hpp"

namespace ambrel::tools {
namespace fs = std::filesystem;
namespace {

// The size test must come first: for a shorter text the subtraction would wrap around. Case
// counts, so "/A.HTML" does not match ".html".
bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::string> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// "/" and the path below `root`, or nullopt when `file` is not below it.
std::optional<std::string> key_of(const fs::path& root, const fs::path& file) {
  const fs::path relative =
      fs::weakly_canonical(file).lexically_relative(fs::weakly_canonical(root));
  // With root /site, /site/js/app.js gives "/js/app.js", while /other/x becomes "../other/x" and
  // is refused. An empty result means no relative path exists, as between two Windows drives.
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::string key = "/";
  key += relative.generic_string();
  return key;
}

}  // namespace

std::optional<std::string> brotli_compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for inputs too large to bound
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  // The encoder replaced the capacity in out_size with the length it wrote, so this cuts off the
  // unused tail.
  out.resize(out_size);
  return out;
}

EmbedResult embed_page_files(const fs::path& root, const std::vector<fs::path>& files,
                             bool policy_configured, bool compress) {
  EmbeddedTable table;
  table.compressed = compress;
  for (const fs::path& file : files) {
    const auto key = key_of(root, file);
    if (!key)
      return {std::nullopt, "Page file " + file.string() + " is not inside " + root.string()};
    const auto bytes = read_bytes(file);
    if (!bytes) return {std::nullopt, "Could not read the page file " + file.string()};
    auto stored = compress ? brotli_compress(*bytes) : std::optional<std::string>(*bytes);
    if (!stored) return {std::nullopt, "Could not compress the page file " + file.string()};
    // Values follow the field order of EmbeddedFile; the last two, both hash fields, start empty.
    EmbeddedFile entry{*key, std::move(*stored), bytes->size(), ends_with(*key, ".html"), {}, {}};
    if (ends_with(*key, ".js")) entry.script_hash = script_hash_source(*bytes);
    if (entry.is_html && policy_configured) {
      for (const std::string& text : inline_script_texts(*bytes)) {
        entry.inline_hashes.push_back(script_hash_source(text));
      }
    }
    table.files.push_back(std::move(entry));
  }
  // Sorting makes the table independent of argument order and puts equal keys side by side, which
  // adjacent_find needs.
  std::sort(table.files.begin(), table.files.end(),
            [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.key < b.key; });
  const auto duplicate = std::adjacent_find(
      table.files.begin(), table.files.end(),
      [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.key == b.key; });
  if (duplicate != table.files.end())
    return {std::nullopt, "Page file listed twice: " + duplicate->key};
  for (const EmbeddedFile& entry : table.files) {
    if (entry.script_hash) table.script_hashes.push_back(*entry.script_hash);
  }
  return {std::move(table), {}};
}

}  // namespace ambrel::tools
