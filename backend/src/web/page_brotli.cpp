// Decompressing the page files of a Brotli-compressed table.

#include <brotli/decode.h>

#include "web/page_table_data.hpp"

namespace ambrel::web {

std::optional<std::string> brotli_decode(std::span<const unsigned char> data,
                                         std::size_t original_size) {
  std::string bytes(original_size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out. A longer result does
  // not fit and fails to decode; a shorter one decodes but is caught by the size comparison.
  std::size_t decoded_size = bytes.size();
  const auto result = BrotliDecoderDecompress(data.size(), data.data(), &decoded_size,
                                              reinterpret_cast<uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != original_size) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace ambrel::web
