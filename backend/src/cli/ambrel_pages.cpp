// ambrel-pages: shows the page-file table built into the program, and answers page-origin
// requests exactly as the program does (for browser tests and for looking at the table).
//
//   ambrel-pages list        keys, stored and decompressed sizes, content-security hashes
//   ambrel-pages get PATH    the answer to PATH: status line, headers, a blank line, the body

#include <cstdio>
#include <string>
#include <string_view>

#include "web/page_table.hpp"
#include "web/page_table_data.hpp"

namespace {

using namespace ambrel::web;

std::string_view kind_name(HashKind kind) {
  return kind == HashKind::script ? "script" : "style";
}

int list_table() {
  const PageTableData& table = generated_page_table();
  std::size_t total_stored = 0;
  std::size_t total_text = 0;
  for (const StoredPageFile& file : table.files) {
    std::printf("%.*s stored %zu decompressed %zu\n", static_cast<int>(file.key.size()),
                file.key.data(), file.data.size(), file.original_size);
    total_stored += file.data.size();
    total_text += file.original_size;
    for (const DocumentHashes& document : table.documents) {
      if (document.key != file.key) continue;
      for (const HashSource& hash : document.hashes) {
        std::printf("  inline %.*s %.*s\n", static_cast<int>(kind_name(hash.kind).size()),
                    kind_name(hash.kind).data(), static_cast<int>(hash.source.size()),
                    hash.source.data());
      }
    }
  }
  for (const HashSource& hash : table.global_hashes) {
    std::printf("global %.*s %.*s\n", static_cast<int>(kind_name(hash.kind).size()),
                kind_name(hash.kind).data(), static_cast<int>(hash.source.size()),
                hash.source.data());
  }
  std::printf("total %zu files, %zu bytes of page text stored in %zu bytes\n", table.files.size(),
              total_text, total_stored);
  return 0;
}

int get(std::string_view path) {
  const PageResponse response = serve_page_request(path);
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  head += "Content-Type: " + response.content_type + "\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(response.body.data(), 1, response.body.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "list" && argc == 2) return list_table();
  if (command == "get" && argc == 3) return get(argv[2]);
  std::fputs("usage: ambrel-pages list | ambrel-pages get PATH\n", stderr);
  return 2;
}
