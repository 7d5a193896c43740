// A build without a Brotli decoder stores its page files as they are (the embedder's
// --uncompressed), so a compressed file is one it cannot read.

#include "web/page_table_data.hpp"

namespace ambrel::web {

std::optional<std::string> brotli_decode(std::span<const unsigned char>, std::size_t) {
  return std::nullopt;
}

}  // namespace ambrel::web
